/*
 * Cuts a line into coloured runs, with highlight choosing the rules by language. The general
 * tokenizer walks the line once, character by character, and gathers whatever it does not
 * recognise into a pending plain run that is written out before the next token. Generic text goes
 * through the same walk once its comment check has failed, while Markdown and commit messages
 * never enter it.
 */
#include "CorvantaDomain/Text/SyntaxHighlighter.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <optional>

namespace corvanta::SyntaxHighlighter {

namespace {

using Kind = SyntaxToken::Kind;
using characters::Characters;

// Matches LineEditing::commentPrefix except for css, which has "//" here and no prefix there, so a
// new language needs an entry in both.
std::optional<std::string_view> lineCommentPrefix(SyntaxLanguage language) {
    switch (language) {
    case SyntaxLanguage::swift:
    case SyntaxLanguage::typescript:
    case SyntaxLanguage::cSource:
    case SyntaxLanguage::cpp:
    case SyntaxLanguage::golang:
    case SyntaxLanguage::rust:
    case SyntaxLanguage::java:
    case SyntaxLanguage::php:
    case SyntaxLanguage::css:
        return "//";
    case SyntaxLanguage::ruby:
    case SyntaxLanguage::shell:
    case SyntaxLanguage::python:
    case SyntaxLanguage::dockerfile:
    case SyntaxLanguage::yaml:
    case SyntaxLanguage::gitRebaseTodo:
    case SyntaxLanguage::gitMessage:
    case SyntaxLanguage::config:
        return "#";
    case SyntaxLanguage::json:
    case SyntaxLanguage::markdown:
    case SyntaxLanguage::html:
    case SyntaxLanguage::regex:
    case SyntaxLanguage::erb:
    case SyntaxLanguage::generic:
        return std::nullopt;
    }
    return std::nullopt;
}

bool isWordCharacter(std::string_view c) {
    return c == "_" || characters::isLetter(c) || characters::isNumber(c);
}

// The text after the leading spaces and tabs begins with `mark`.
bool beginsAfterIndentation(std::string_view line, std::string_view mark) {
    return characters::hasPrefix(line.substr(characters::leadingSpacesAndTabs(line)), mark);
}

// A backtick opens or closes a code run and belongs to it: "a `b` c" gives plain "a ", string
// "`b`" and plain " c". A run left open is still a string up to the end of the line.
std::vector<SyntaxToken> markdownTokens(std::string_view line) {
    if (beginsAfterIndentation(line, "#"))
        return {{Kind::keyword, std::string(line)}};
    std::vector<SyntaxToken> tokens;
    std::string buffer;
    bool insideCode = false;
    for (auto c : unicode::graphemes(line)) {
        if (c != "`") {
            buffer += c;
            continue;
        }
        if (insideCode) {
            buffer += c;
            tokens.push_back({Kind::string, std::move(buffer)});
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // text again.
            buffer.clear();
        } else {
            if (!buffer.empty())
                tokens.push_back({Kind::plain, std::move(buffer)});
            buffer = c;
        }
        insideCode = !insideCode;
    }
    if (!buffer.empty())
        tokens.push_back({insideCode ? Kind::string : Kind::plain, std::move(buffer)});
    return tokens;
}

} // namespace

std::vector<SyntaxToken> merge(const std::vector<SyntaxToken>& tokens) {
    std::vector<SyntaxToken> merged;
    for (auto& token : tokens) {
        if (!merged.empty() && merged.back().kind == token.kind)
            merged.back().text += token.text;
        else
            merged.push_back(token);
    }
    return merged;
}

std::vector<SyntaxToken> generalTokens(std::string_view line, SyntaxLanguage language) {
    auto chars = unicode::graphemes(line);
    const std::size_t count = chars.size();
    std::optional<Characters> prefix;
    if (auto text = lineCommentPrefix(language))
        prefix = unicode::graphemes(*text);
    auto& words = keywords(language);

    std::vector<SyntaxToken> tokens;
    // The pending plain run always ends where the walk stands, so its start is enough.
    std::size_t pending = 0;
    std::size_t i = 0;
    auto flush = [&] {
        if (pending < i)
            tokens.push_back({Kind::plain, std::string(characters::slice(chars, pending, i))});
    };
    // The flush must come before i moves, because it ends the plain run at i. Setting pending to
    // the same end keeps the emitted text out of the next run.
    auto emit = [&](Kind kind, std::size_t end) {
        flush();
        tokens.push_back({kind, std::string(characters::slice(chars, i, end))});
        i = end;
        pending = end;
    };

    while (i < count) {
        auto c = chars[i];
        // Tested before the other rules at each position. A prefix inside a quoted string is not
        // seen here, because the string rule has already taken the whole string.
        if (prefix && characters::continuesWith(chars, i, *prefix)) {
            emit(Kind::comment, count);
            break;
        }
        if (c == "\"" || c == "'") {
            std::size_t j = i + 1;
            while (j < count) {
                if (chars[j] == "\\") {
                    // Skips the escaped character so that an escaped quote does not close the
                    // string. The cap matters when the backslash is the last character, where j +
                    // 2 would pass the end.
                    j = std::min(j + 2, count);
                } else if (chars[j] == c) {
                    ++j;
                    break;
                } else {
                    ++j;
                }
            }
            emit(Kind::string, j);
            continue;
        }
        // Keeps numbers and keywords from starting in the middle of a word: in "12if" the 12 is a
        // number, and the "if" right after it stays plain.
        bool followsWord = i > 0 && isWordCharacter(chars[i - 1]);
        if (characters::isNumber(c) && !followsWord) {
            std::size_t j = i + 1;
            while (j < count && (characters::isNumber(chars[j]) || chars[j] == "." || chars[j] == "_"))
                ++j;
            emit(Kind::number, j);
            continue;
        }
        if (isWordCharacter(c) && !followsWord) {
            std::size_t j = i + 1;
            // A question mark cannot start a word but continues one, so "if?" is looked up whole,
            // mark included.
            while (j < count && (isWordCharacter(chars[j]) || chars[j] == "?"))
                ++j;
            if (words.contains(characters::slice(chars, i, j)))
                emit(Kind::keyword, j);
            else
                i = j; // part of the pending plain run
            continue;
        }
        ++i;
    }
    // Writes the plain text left at the end; after a comment nothing is pending, so this adds
    // nothing.
    flush();
    // Strings that touch, as in "a"'b', come out of the walk as two tokens and are joined here.
    return merge(tokens);
}

std::vector<SyntaxToken> genericTokens(std::string_view line) {
    auto trimmed = characters::trimmingSpacesAndTabs(line);
    // Trimming serves this test only; the token keeps the line's own white space. A mark further
    // along the line does not count, since the generic language has no comment prefix.
    for (std::string_view mark : {"#", "//", "--", ";", "%"})
        if (characters::hasPrefix(trimmed, mark))
            return {{Kind::comment, std::string(line)}};
    return generalTokens(line, SyntaxLanguage::generic);
}

std::vector<SyntaxToken> messageTokens(std::string_view line) {
    if (beginsAfterIndentation(line, "#"))
        return {{Kind::comment, std::string(line)}};
    return {{Kind::plain, std::string(line)}};
}

std::vector<SyntaxToken> highlight(std::string_view line, SyntaxLanguage language) {
    switch (language) {
    case SyntaxLanguage::markdown:
        return markdownTokens(line);
    case SyntaxLanguage::gitRebaseTodo:
        return rebaseTokens(line);
    case SyntaxLanguage::gitMessage:
        return messageTokens(line);
    case SyntaxLanguage::generic:
        return genericTokens(line);
    // A language added to the enumeration lands here without notice and relies on its comment
    // prefix and keywords.
    default:
        return generalTokens(line, language);
    }
}

} // namespace corvanta::SyntaxHighlighter
