/*
 * Builds the text that identifies a listing scope, used in cache keys and for hashing.
 */
#include "CorvantaData/State/GitHubListScope.h"

namespace corvanta {

std::string GitHubListScope::text() const {
    switch (kind) {
    case Kind::mine:
        return "mine";
    case Kind::open:
        return "open";
    case Kind::branch:
        break;
    }
    std::string result = "branch(\"";
    for (char c : branchName) {
        // The name a"b becomes branch("a\"b"), so a quote inside the name cannot pass for the
        // closing one.
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    result += "\")";
    return result;
}

} // namespace corvanta
