#include "CorvantaDomain/Kit/UserInfoRedaction.h"

namespace corvanta {

std::string redactingUserInfo(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto scheme = text.find("://", at);
        if (scheme == std::string_view::npos)
            break;
        std::size_t authority = scheme + 3;
        std::size_t end = authority;
        while (end < text.size() && text[end] != '/' && text[end] != '@' && text[end] != '?' &&
               text[end] != '#' && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
               text[end] != '\r')
            ++end;
        out.append(text.substr(at, authority - at));
        if (end < text.size() && text[end] == '@' && end > authority) {
            out += "***";
            at = end;
        } else {
            at = authority;
        }
    }
    out.append(text.substr(at));
    return out;
}

} // namespace corvanta
