/*
 * Cuts a rebase to-do line at its spaces into indentation, command, gap, commit and remainder, and
 * gives each slice a kind. The slices are contiguous and cover the line, so no text is lost. The
 * helpers compare whole characters, while the offsets they return are bytes.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Text/SyntaxHighlighter.h"

namespace corvanta::SyntaxHighlighter {

namespace {

using Kind = SyntaxToken::Kind;

// 0-9, a-f and A-F, and their full-width forms; nothing else (not other scripts' digits).
bool isHexadecimalDigit(std::string_view character) {
    auto codePoints = utf8::decode(character);
    // A digit carrying a combining mark decodes to more than one code point and is refused.
    if (codePoints.size() != 1)
        return false;
    char32_t c = codePoints.front();
    auto within = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
    return within(U'0', U'9') || within(U'a', U'f') || within(U'A', U'F') || within(0xFF10, 0xFF19) ||
           within(0xFF21, 0xFF26) || within(0xFF41, 0xFF46);
}

// Judges by form alone: "face" passes, "1a2" is too short, and there is no upper length.
bool isCommitWord(std::string_view word) {
    auto chars = unicode::graphemes(word);
    if (chars.size() < 4)
        return false;
    for (auto c : chars)
        if (!isHexadecimalDigit(c))
            return false;
    return true;
}

// The byte offset of the first character that is not a space, from `from`.
std::size_t skipSpaces(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && characters::hasPrefix(text.substr(at), " "))
        ++at;
    return at;
}

std::size_t nextSpace(std::string_view text, std::size_t from) {
    auto at = characters::find(text, " ", from);
    // Returning the end of the text keeps the slices valid for a line with a single word: gap,
    // commit and remainder are then empty.
    return at == std::string_view::npos ? text.size() : at;
}

} // namespace

std::vector<SyntaxToken> rebaseTokens(std::string_view line) {
    auto indentationEnd = characters::leadingSpacesAndTabs(line);
    auto rest = line.substr(indentationEnd);
    // Covers the empty line as well, which yields one plain token with empty text.
    if (rest.empty())
        return {{Kind::plain, std::string(line)}};
    if (characters::hasPrefix(rest, "#"))
        return {{Kind::comment, std::string(line)}};

    // In "pick 1a2b3c4 Fix typo" the command ends at 4, the gap at 5 and the commit at 12, leaving
    // " Fix typo" as the remainder.
    auto commandEnd = nextSpace(rest, 0);
    auto gapEnd = skipSpaces(rest, commandEnd);
    auto commitEnd = nextSpace(rest, gapEnd);
    auto command = rest.substr(0, commandEnd);
    auto gap = rest.substr(commandEnd, gapEnd - commandEnd);
    auto commit = rest.substr(gapEnd, commitEnd - gapEnd);
    auto remainder = rest.substr(commitEnd);

    std::vector<SyntaxToken> tokens;
    auto add = [&](Kind kind, std::string_view text) {
        if (!text.empty())
            tokens.push_back({kind, std::string(text)});
    };
    add(Kind::plain, line.substr(0, indentationEnd));
    add(syntaxRebaseCommands().contains(command) ? Kind::keyword : Kind::plain, command);
    add(Kind::plain, gap);
    add(isCommitWord(commit) ? Kind::number : Kind::plain, commit);
    add(Kind::plain, remainder);
    // Neighbouring plain slices become one token, such as the gap and a second word that is no
    // commit.
    return merge(tokens);
}

} // namespace corvanta::SyntaxHighlighter
