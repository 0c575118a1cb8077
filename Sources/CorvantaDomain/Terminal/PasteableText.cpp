/*
 * Rebuilds copied terminal text by sorting its lines into prose, list items and code, and joining
 * them by kind. reflow trims the text and returns a single line at once; longer text goes through
 * blocks, which strips each line, asks kindOf for its kind and grows or closes the open block.
 * separator then picks the line breaks between neighbouring blocks. The sorting is by heuristics
 * on how a line starts and what it contains, and the kind of the open block decides the unclear
 * cases.
 */
#include "CorvantaDomain/Terminal/PasteableText.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <array>
#include <optional>
#include <vector>

namespace corvanta::PasteableText {

namespace {

enum class Kind { paragraph, listItem, code };

// A run of lines already joined into one text. The kind is that of its first line and doesn't
// change as lines are added.
struct Block {
    std::string text;
    Kind kind;
    // Set when a blank line came before the block, so that separator keeps the gap.
    bool followsBlank;
};

constexpr std::array<std::string_view, 5> gutterMarks{"\u258E", "\u258F", "\u258D", "\u2502", "\u2503"};

constexpr std::array<std::string_view, 33> commandWords{
    "cd",   "git",    "ls",     "cat",     "echo", "export", "sudo", "brew",  "npm", "swift", "xcodebuild",
    "make", "curl",   "python", "python3", "ruby", "bundle", "rm",   "mkdir", "cp",  "mv",    "quolt",
    "gh",   "docker", "ssh",    "source",  "exec", "printf", "grep", "sed",   "awk", "find",  "chmod"};

// The markers include their trailing space, so "-v" or "*bold*" isn't taken for a list item.
constexpr std::array<std::string_view, 10> listMarkers{"- ",      "* ",      "+ ",      "\u2022 ", "\u00B7 ",
                                                       "\u25E6 ", "\u25B8 ", "\u2610 ", "\u2612 ", "> "};

constexpr std::array<std::string_view, 5> paragraphOpeners{"\"", "'", "\u201C", "\u2018", "("};

template <std::size_t N> bool isOneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    for (auto item : list)
        if (text == item)
            return true;
    return false;
}

std::string_view firstCharacter(std::string_view text) {
    if (text.empty())
        return {};
    // Only the first 64 bytes are segmented, which keeps the cost small on very long lines.
    auto bounds = unicode::graphemeBoundaries(text.substr(0, std::min<std::size_t>(text.size(), 64)));
    // A character longer than the window is cut, which is enough to compare it with short marks.
    return text.substr(0, bounds.size() > 1 ? bounds[1] : text.size());
}

std::string_view firstWord(std::string_view line) {
    auto space = characters::find(line, " ");
    return space == std::string_view::npos ? line : line.substr(0, space);
}

// Strong signs of a command, read from the start of the line alone; kindOf tests these before
// anything else.
bool startsCode(std::string_view line) {
    auto word = firstWord(line);
    return isOneOf(word, commandWords) || characters::hasPrefix(word, "$") ||
           characters::hasPrefix(word, "./") || characters::hasPrefix(word, "~/") ||
           characters::hasPrefix(line, "#!");
}

// Weaker signs that can sit anywhere in the line. " -" counts only together with a "/", since a
// dash alone is common in prose.
bool hasCodeSignature(std::string_view line) {
    return startsCode(line) || characters::hasSuffix(line, "\\") || characters::hasPrefix(line, "//") ||
           characters::contains(line, " --") || characters::contains(line, " | ") ||
           characters::contains(line, " > ") || characters::contains(line, " && ") ||
           (characters::contains(line, " -") && characters::contains(line, "/"));
}

bool isListItem(std::string_view line) {
    for (auto marker : listMarkers)
        if (characters::hasPrefix(line, marker))
            return true;
    auto chars = unicode::graphemes(line);
    std::size_t digits = 0;
    while (digits < chars.size() && characters::isNumber(chars[digits]))
        ++digits;
    if (digits == 0)
        return false;
    // The graphemes point into `line`, so the end of the last digit gives the byte offset of the
    // rest: "12. Build" leaves ". Build", which makes it a numbered item.
    auto rest = line.substr(
        static_cast<std::size_t>(chars[digits - 1].data() + chars[digits - 1].size() - line.data()));
    return characters::hasPrefix(rest, ". ") || characters::hasPrefix(rest, ") ");
}

// A capital, an opening quote or a bracket suggests a new sentence. It is asked only after the
// code tests have failed.
bool opensParagraph(std::string_view line) {
    auto first = firstCharacter(line);
    return characters::isUppercase(first) || isOneOf(first, paragraphOpeners);
}

// The order of the tests matters. "- run with --force" is a list item because markers are tested
// before the weaker code signs, while "Use a | b" is code because those signs are tested before
// the capital letter.
Kind kindOf(std::string_view line, const std::optional<Block>& open) {
    if (startsCode(line))
        return Kind::code;
    if (isListItem(line))
        return Kind::listItem;
    if (hasCodeSignature(line))
        return Kind::code;
    if (opensParagraph(line))
        return Kind::paragraph;
    // A line with no sign of its own, such as "and then stops", continues open prose or a list
    // item. After a blank line or code there is nothing to continue, so it counts as code.
    if (open && open->kind != Kind::code)
        return Kind::paragraph;
    return Kind::code;
}

std::vector<Block> blocks(std::string_view text) {
    std::vector<Block> result;
    std::optional<Block> open;
    bool blank = false;
    auto lines = characters::lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto raw = lines[i];
        // A carriage return before a line feed belongs to the line end.
        if (i + 1 < lines.size() && raw.ends_with('\r'))
            raw.remove_suffix(1);
        auto line = strippingGutter(raw);
        // A line holding only gutter marks is empty by now and ends the block just like a blank
        // one.
        if (line.empty()) {
            if (open)
                result.push_back(std::move(*open));
            open.reset();
            blank = true;
            continue;
        }
        auto kind = kindOf(line, open);
        if (!open) {
            open = Block{std::string(line), kind, blank};
            // Cleared once used, so the flag marks only the first block after the gap.
            blank = false;
            continue;
        }
        if (kind == Kind::code && open->kind == Kind::code) {
            open->text.append("\n").append(line);
        } else if (kind == Kind::paragraph &&
                   (open->kind == Kind::paragraph || open->kind == Kind::listItem)) {
            // Prose continues its paragraph, or is the wrapped rest of a list item.
            open->text.append(" ").append(line);
        } else {
            // Reached by each list item, which thus starts its own block, and by a change between
            // code and prose.
            result.push_back(std::move(*open));
            open = Block{std::string(line), kind, false};
        }
    }
    if (open)
        result.push_back(std::move(*open));
    return result;
}

// Called for the second block onwards, so `previous` always exists. Several blank lines in a row
// shrink to one.
std::string_view separator(const Block& block, const Block& previous) {
    if (block.followsBlank)
        return "\n\n";
    switch (block.kind) {
    case Kind::code:
        return "\n";
    case Kind::listItem:
        // Items stay on neighbouring lines, but a list straight after prose gets a blank line
        // before it.
        return previous.kind == Kind::paragraph ? "\n\n" : "\n";
    case Kind::paragraph:
        return previous.kind == Kind::code ? "\n" : "\n\n";
    }
    return "\n";
}

} // namespace

std::string_view strippingGutter(std::string_view line) {
    auto rest = characters::trimmingSpacesAndTabs(line);
    // Loops because bars can be nested: "│ ▎ text" loses both marks and the spaces between them.
    while (!rest.empty()) {
        auto first = firstCharacter(rest);
        if (!isOneOf(first, gutterMarks))
            break;
        rest = characters::trimmingSpacesAndTabs(rest.substr(first.size()));
    }
    return rest;
}

std::string reflow(std::string_view text) {
    auto trimmed = characters::trimmingSpacesAndNewlines(text);
    // A single line has nothing to join, so it is not classified and only loses its gutter.
    if (trimmed.find('\n') == std::string_view::npos)
        return std::string(strippingGutter(trimmed));
    auto all = blocks(trimmed);
    std::string result;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0)
            result += separator(all[i], all[i - 1]);
        result += all[i].text;
    }
    return result;
}

} // namespace corvanta::PasteableText
