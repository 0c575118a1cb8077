#include "CorvantaData/GitHub/GitHubNames.h"

namespace corvanta::githubnames {

namespace {

bool hasOnlyNameLetters(std::string_view text) {
    for (char c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-';
        if (!allowed)
            return false;
    }
    return !text.empty();
}

} // namespace

bool isOwner(std::string_view text) {
    return hasOnlyNameLetters(text) && text.front() != '-';
}

bool isFullName(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    auto name = text.substr(slash + 1);
    return isOwner(text.substr(0, slash)) && hasOnlyNameLetters(name) && name != "." && name != "..";
}

bool isFolderName(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.front() != '-' &&
           text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

} // namespace corvanta::githubnames
