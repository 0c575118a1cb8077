#include "CorvantaData/Sessions/Panes/EditorSettings.h"

#include "CorvantaData/Agents/SharedFolder.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Text/EditorConfig.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace corvanta {

EditorConfigSettings editorConfigSettings(const std::string& worktreePath, const std::string& filePath) {
    auto folder = fileio::parentOf(filePath);
    if (folder != worktreePath && !folder.starts_with(worktreePath + "/"))
        return {};
    // From the worktree down to the file's folder, each folder reached from the one above without
    // following a link: an agent can make any of them lead outside the worktree. The folders below
    // one that is a link (or missing, or "..") are not looked at.
    std::vector<EditorConfigFile> files;
    std::string relative;
    auto below = std::string_view(folder).substr(worktreePath.size());
    while (true) {
        std::optional<SharedFolder> reached;
        try {
            reached = SharedFolder::openExisting(worktreePath, relative);
        } catch (const std::system_error&) {
        }
        if (!reached)
            break;
        try {
            // A link, a named pipe or a file past the limit there is skipped.
            if (auto text = reached->read(EditorConfigFile::name, editorConfigByteLimit))
                files.push_back(EditorConfigFile::parse(*text, worktreePath + relative));
        } catch (const std::system_error&) {
        }
        while (below.starts_with('/'))
            below.remove_prefix(1);
        if (below.empty())
            break;
        auto slash = below.find('/');
        relative += "/" + std::string(below.substr(0, slash));
        below.remove_prefix(slash == std::string_view::npos ? below.size() : slash);
    }
    // The nearest files first, up to and with the first that says it is the root.
    std::vector<EditorConfigFile> applying;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        applying.push_back(std::move(*file));
        if (applying.back().isRoot)
            break;
    }
    return EditorConfig::settingsForPath(filePath, applying);
}

std::optional<TerminalAppearance> TerminalSchemes::launchAppearance(const std::string& worktreePath) const {
    auto record = store.load();
    auto scheme = record.terminalSchemes.find(worktreePath);
    if (scheme == record.terminalSchemes.end())
        return std::nullopt;
    if (scheme->second == "dark")
        return TerminalAppearance::dark;
    if (scheme->second == "light")
        return TerminalAppearance::light;
    return std::nullopt;
}

void TerminalSchemes::rememberTerminalScheme(const std::string& worktreePath) const {
    auto scheme = systemAppearance() == TerminalAppearance::dark ? "dark" : "light";
    store.update([&](AppMetadata& record) { record.terminalSchemes[worktreePath] = scheme; });
}

} // namespace corvanta
