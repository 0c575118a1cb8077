/*
 * Tests outside text byte by byte against plain ASCII ranges, so the locale has no say, and splits
 * or escapes text for later use. The checks only answer yes or no. Splitting and escaping do not
 * call them, so a caller that needs a checked name must ask separately.
 */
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
    // The letter check also refuses empty text, so it must come before front(), which needs at
    // least one character.
    return hasOnlyNameLetters(text) && text.front() != '-';
}

bool isFullName(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    // A second slash ends up in the name and fails the letter check: "a/b/c" is refused here,
    // though ownerAndName splits it.
    auto name = text.substr(slash + 1);
    return isOwner(text.substr(0, slash)) && hasOnlyNameLetters(name) && name != "." && name != "..";
}

bool isFolderName(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.front() != '-' &&
           text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

std::optional<std::pair<std::string, std::string>> ownerAndName(std::string_view fullName) {
    auto rest = fullName;
    while (rest.starts_with('/'))
        rest.remove_prefix(1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto owner = rest.substr(0, slash);
    auto name = rest.substr(slash + 1);
    if (name.empty())
        return std::nullopt;
    return std::pair{std::string(owner), std::string(name)};
}

std::string pathEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (kept) {
            encoded += c;
        } else {
            // A char may be signed, and a negative value would index outside the table. Byte 0xE9
            // gives 14 and 9, so "%E9".
            auto value = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[value >> 4];
            encoded += hex[value & 0xF];
        }
    }
    return encoded;
}

} // namespace corvanta::githubnames
