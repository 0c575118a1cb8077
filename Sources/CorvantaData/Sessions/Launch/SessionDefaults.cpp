#include "CorvantaData/Sessions/Launch/SessionDefaults.h"

#include "CorvantaData/Agents/SharedFolder.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace corvanta {

namespace {

std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

std::string oneLine(std::string text) {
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
    std::ranges::sort(lines);
    std::string merged;
    for (const auto& line : lines)
        merged += (merged.empty() ? "" : "\n") + line;
    return merged + "\n";
}

void publishSessionChoices(const WorkspacePaths& paths, const std::vector<SessionDefaults::Choice>& choices) {
    try {
        // Agents write the shared workspace: the folder is reached without following links, and the
        // file they may have replaced is read within a bound.
        auto folder = SharedFolder::open(paths.sharedWorkspace, "corvanta");
        std::optional<std::string> current;
        try {
            current = folder.read(SessionDefaults::fileName, SessionDefaults::byteLimit);
        } catch (const std::system_error&) {
            // A link, a FIFO or an outsize file holds no lines of ours: the file starts afresh.
        }
        // Tools of the sandbox user read it.
        folder.write(SessionDefaults::fileName, SessionDefaults::mergedText(current, choices), 0640);
    } catch (const std::system_error&) {
        // Published again with the next choices.
    }
}

} // namespace corvanta
