/*
 * Maintains a file of sorted key=value lines by reading it, dropping the lines whose keys are
 * being published, adding the new ones and writing the whole text back.
 */
#include "CorvantaData/Sessions/SessionDefaults.h"

#include "CorvantaDomain/Kit/FileIO.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace corvanta {

namespace {

// A line without '=' is its own key, because `find` then returns npos and `substr` takes
// everything.
std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

std::string oneLine(std::string text) {
    // A line break inside a key or value would otherwise split one choice into two lines of the
    // file.
    std::ranges::replace(text, '\n', ' ');
    std::ranges::replace(text, '\r', ' ');
    return text;
}

} // namespace

std::string SessionDefaults::filePath(const WorkspacePaths& paths) {
    return paths.corvantaDirectory() + "/" + std::string(fileName);
}

std::string SessionDefaults::mergedText(const std::optional<std::string>& current,
                                        const std::vector<Choice>& choices) {
    std::set<std::string, std::less<>> keys;
    // Keys are flattened exactly as they are written below, or an old line would not match its
    // replacement.
    for (const auto& choice : choices)
        keys.insert(oneLine(choice.key));
    std::vector<std::string> lines;
    std::string_view text = current ? std::string_view(*current) : std::string_view();
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && !keys.contains(keyOf(line)))
            lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    for (const auto& choice : choices)
        lines.push_back(oneLine(choice.key) + "=" + oneLine(choice.value));
    // Sorting makes the text independent of the order of `choices`: "b=1\na=2\n" with the choice
    // b=3 becomes "a=2\nb=3\n".
    std::ranges::sort(lines);
    std::string merged;
    for (const auto& line : lines)
        merged += (merged.empty() ? "" : "\n") + line;
    return merged + "\n";
}

void publishSessionChoices(const WorkspacePaths& paths, const std::vector<SessionDefaults::Choice>& choices) {
    auto path = SessionDefaults::filePath(paths);
    auto text = SessionDefaults::mergedText(fileio::read(path), choices);
    std::error_code ignored;
    std::filesystem::create_directories(paths.corvantaDirectory(), ignored);
    // Tools of the sandbox user read it.
    fileio::writeAtomically(path, text, 0640);
}

} // namespace corvanta
