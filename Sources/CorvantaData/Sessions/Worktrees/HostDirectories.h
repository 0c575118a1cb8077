#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/HostFactsCache.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// Folders of the user's own listed under a repository: remembered in the state record, shown as
// rows, and published for the sandbox side in the shared workspace's "host-directories" file. The
// folders themselves are never changed.
struct HostDirectories {
    MetadataStore store;
    WorkspacePaths paths;
    GitClient git;
    std::shared_ptr<HostFactsCache> hostFacts;
    // The path of the row selected in the sidebar, if any.
    std::function<std::optional<std::string>()> selectedWorktreePath;

    void addHostDirectory(const std::string& path, const Repository& repository) const;
    // Only the listing goes; nothing on disk changes.
    void forgetHostDirectory(const std::string& path, const std::string& repositoryPath) const;
    void publishHostDirectories(const std::vector<std::string>& paths) const;
    // Rows in the stored order; only the selected folder costs git reads.
    std::vector<WorktreeItem> hostItems(const Repository& repository, const AppMetadata& metadata) const;

    std::string hostDirectoriesFile() const { return paths.corvantaDirectory() + "/host-directories"; }
    // The file's text: sorted paths, one per line, each ended by a line feed. A path holding a line
    // feed or carriage return is left out, since it would read as several entries.
    static std::string hostDirectoriesText(std::vector<std::string> paths);
};

} // namespace corvanta
