/*
 * Builds shell lines for the agent tools and picks versions and model ids out of what the tools
 * print. Printed output is decoded, cut into words, trimmed and tested for shape until a word
 * fits. A model or effort goes the other way: it is checked character by character before a
 * runner's own speller turns it into option words. command joins finished pieces and quotes only
 * the prompt file, so whatever else needs quoting must be quoted before the call.
 */
#include "CorvantaData/Agents/AgentRunner.h"

#include "CorvantaData/Processes/ProcessRunner.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>

namespace corvanta {

namespace {

// The text cut at Unicode white space, empty words dropped.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::string word;
    for (char32_t c : utf8::decode(text)) {
        if (unicode::isWhiteSpace(c)) {
            if (!word.empty())
                result.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // is gathered.
            word.clear();
        } else {
            word += utf8::encode(c);
        }
    }
    if (!word.empty())
        result.push_back(std::move(word));
    return result;
}

// The text without any of `characters` (code points) at either end.
std::string trimming(std::string_view text, std::u32string_view characters) {
    // Trimming goes by code points because a set may hold characters of several bytes, such as the
    // bullet U+2022. When the text consists of such characters only, `begin` reaches `end` and the
    // result is empty.
    auto points = utf8::decode(text);
    std::size_t begin = 0, end = points.size();
    while (begin < end && characters.find(points[begin]) != std::u32string_view::npos)
        ++begin;
    while (end > begin && characters.find(points[end - 1]) != std::u32string_view::npos)
        --end;
    return utf8::encode(std::u32string_view(points).substr(begin, end - begin));
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDigitGroups(std::string_view word) {
    std::size_t groups = 0;
    // "2.1.0" has three groups and passes, "7" has one and fails, and "1.2-beta" fails at
    // "2-beta". Empty pieces do not count, so "1..2" still has two groups.
    for (auto piece : characters::split(word, ".")) {
        if (piece.empty())
            continue;
        if (!std::all_of(piece.begin(), piece.end(), isAsciiDigit))
            return false;
        ++groups;
    }
    return groups >= 2;
}

bool isModelID(std::string_view word) {
    // This judges shape alone: 2 to 40 graphemes, each a letter, an ASCII digit, "-" or ".", with
    // at least one letter and nothing that lowercasing would change. "gpt-5.5" passes, "42" has no
    // letter, and "Models" has a capital. The two names refused at the end are the ones
    // CodexRunner's listing command filters out as well.
    auto graphemes = unicode::graphemes(word);
    if (graphemes.size() < 2 || graphemes.size() > 40)
        return false;
    bool hasLetter = false;
    for (auto character : graphemes) {
        bool letter = characters::isLetter(character);
        hasLetter = hasLetter || letter;
        bool digit = character.size() == 1 && isAsciiDigit(character[0]);
        if (!letter && !digit && character != "-" && character != ".")
            return false;
    }
    return hasLetter && unicode::lowercased(word) == word && word != "gpt-reserve" &&
           word != "codex-auto-review";
}

bool isPlainOptionCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) ||
           std::string_view("._:/@-").find(c) != std::string_view::npos;
}

} // namespace

std::string AgentRunner::reviewCommand(std::string_view, std::string_view, std::string_view,
                                       const AgentLaunchOptions&) const {
    // A runner without a review of its own gets a line that fails; an empty line would count as
    // success in a shell.
    return "exit 1";
}

std::string AgentRunner::reviewFailure(std::string_view output) const {
    return std::string(characters::trimmingSpacesAndNewlines(output));
}

std::string AgentRunner::reviewOutput(std::string_view output) const {
    return std::string(output);
}

std::string AgentRunner::command(std::string_view executable, std::string_view extraArguments,
                                 const std::optional<std::string>& promptFile) {
    // The executable is inserted as it stands because it may be several words, such as "codex
    // resume" with a quoted id.
    std::string line(executable);
    auto extra = characters::trimmingSpacesAndTabs(extraArguments);
    if (!extra.empty()) {
        line += ' ';
        line += extra;
    }
    // Inside double quotes the shell neither splits the file's text nor expands patterns in it,
    // though the substitution drops trailing newlines. The "--" keeps a prompt that begins with
    // "-" from being taken for an option.
    if (promptFile)
        line += " -- \"$(cat " + shellQuoted(*promptFile) + ")\"";
    return line;
}

std::optional<std::string> AgentRunner::parseVersion(std::string_view output) {
    // In "tool (v2.1.0)" the word "tool" has no digit groups, and "(v2.1.0)" trims to "2.1.0",
    // which is returned.
    for (const auto& word : words(output)) {
        auto trimmed = trimming(word, U"()v");
        if (isDigitGroups(trimmed))
            return trimmed;
    }
    return std::nullopt;
}

std::vector<std::string> AgentRunner::parseModelList(std::string_view output) {
    std::vector<std::string> models;
    for (auto line : characters::lines(output)) {
        if (line.empty())
            continue;
        std::optional<std::string> first;
        // Escapes go first, since they can be attached to the id without a space. In "* gpt-5.5
        // fast" the bullet trims to nothing, so "gpt-5.5" is the first word left. Only that word
        // is judged: if it is no id, the line is skipped and later words are not tried.
        for (const auto& word : words(strippingANSI(line))) {
            auto trimmed = trimming(word, U"-*\u2022:");
            if (!trimmed.empty()) {
                first = std::move(trimmed);
                break;
            }
        }
        if (first && isModelID(*first) && std::find(models.begin(), models.end(), *first) == models.end())
            models.push_back(std::move(*first));
    }
    return models;
}

std::string AgentRunner::strippingANSI(std::string_view line) {
    std::u32string kept;
    bool inEscape = false;
    for (char32_t c : utf8::decode(line)) {
        if (inEscape) {
            // The letter that ends the sequence is dropped too: an escape followed by "[1mgpt"
            // leaves "gpt". An escape with no letter after it swallows the rest of the line.
            inEscape = !unicode::isAlphabetic(c);
            continue;
        }
        if (c == U'\x1b')
            inEscape = true;
        else
            kept += c;
    }
    return utf8::encode(kept);
}

std::string AgentRunner::checkedOptionArguments(const std::optional<std::string>& model,
                                                const std::optional<std::string>& effort, AgentKind kind,
                                                OptionWords words) {
    std::optional<std::string> modelWord, effortWord;
    if (model)
        modelWord = optionWord(*model, "model", kind);
    if (effort)
        effortWord = optionWord(*effort, "effort", kind);
    // `words` is the function passed in, which hides the word-cutting helper above. It runs only
    // after both values have passed, and an absent value stays absent so that its option can be
    // left out.
    return words(modelWord, effortWord);
}

std::string AgentRunner::optionWord(const std::string& value, std::string_view what, AgentKind kind) {
    bool bracketed = false;
    // The check goes byte by byte, so a character outside ASCII is refused at its first byte.
    // Brackets are let through but remembered: "opus" returns unchanged, while "opus[1m]" returns
    // quoted.
    for (char c : value) {
        if (c == '[' || c == ']')
            bracketed = true;
        else if (!isPlainOptionCharacter(c))
            throw SessionServiceError("The " + std::string(what) + " \"" + utf8::sanitized(value) +
                                      "\" cannot be passed to " + std::string(displayName(kind)) +
                                      ": use only letters, digits and . _ : / @ [ ] -");
    }
    return bracketed ? shellQuoted(value) : value;
}

} // namespace corvanta
