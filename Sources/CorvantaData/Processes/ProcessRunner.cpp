/*
 * Turns text into one single-quoted shell word; empty text gives ''.
 */
#include "CorvantaData/Processes/ProcessRunner.h"

namespace corvanta {

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so they are closed and reopened: it's
        // becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace corvanta
