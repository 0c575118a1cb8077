/*
 * Turns a child's output bytes into valid UTF-8 text.
 */
#include "CorvantaData/Processes/ProcessOutputText.h"

#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

std::string processOutputText(std::string_view bytes, bool cut, bool* replaced) {
    // Done before the check, so a character halved by the limit does not count as replaced.
    if (cut)
        bytes = utf8::withoutCutTail(bytes);
    bool valid = utf8::isValid(bytes);
    if (replaced)
        *replaced = !valid;
    if (valid)
        return std::string(bytes);
    return utf8::sanitized(bytes);
}

} // namespace corvanta
