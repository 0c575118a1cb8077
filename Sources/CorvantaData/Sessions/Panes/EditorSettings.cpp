#include "CorvantaData/Sessions/Panes/EditorSettings.h"

#include "CorvantaData/Agents/AgentFiles.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "CorvantaDomain/Text/EditorConfig.h"

#include <vector>

namespace corvanta {

EditorConfigSettings editorConfigSettings(const std::string& worktreePath, const std::string& filePath) {
    auto folder = fileio::parentOf(filePath);
    if (folder != worktreePath && !folder.starts_with(worktreePath + "/"))
        return {};
    std::vector<EditorConfigFile> files;
    while (true) {
        auto path = folder + "/" + std::string(EditorConfigFile::name);
        auto text = AgentFiles::readHead(path, editorConfigByteLimit + 1);
        if (text && text->size() <= editorConfigByteLimit) {
            files.push_back(EditorConfigFile::parse(*text, folder));
            if (files.back().isRoot)
                break;
        }
        if (folder == worktreePath)
            break;
        folder = fileio::parentOf(folder);
    }
    return EditorConfig::settingsForPath(filePath, files);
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
