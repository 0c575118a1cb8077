#include "CorvantaData/Processes/ProcessOutputText.h"

#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

std::string processOutputText(std::string_view bytes, bool cut) {
    if (cut)
        bytes = utf8::withoutCutTail(bytes);
    if (utf8::isValid(bytes))
        return std::string(bytes);
    return utf8::sanitized(bytes);
}

} // namespace corvanta
