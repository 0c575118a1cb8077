#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The fresh worktree every new agent session gets: remotes fetched when the last fetch is an hour
// old, the start point worked out (a moved default branch followed), then `git worktree add` on a
// new branch without upstream. Each step is narrated; nothing is undone when a step fails.
struct WorktreeCreation {
    static constexpr double staleFetchSeconds = 3600;
    // How the step begins that says a repository with an origin but no record of it was not fetched;
    // the launch's caller also puts that step in front of the user's messages.
    static constexpr std::string_view notFetchedStep = "Remotes not fetched: ";

    GitClient git;
    MetadataStore store;
    WorkspacePaths paths;
    std::shared_ptr<const UserDefaults> defaults; // the worktrees folder is read at every use
    LaunchReporter progress = silentLaunchReporter;
    std::function<Date()> now = [] { return Date::now(); };

    // Returns the new worktree's folder. Throws the fetch's error, SessionServiceError for a base
    // branch that is gone, and git's CommandError.
    std::string createWorktreePath(const Repository& repository, const std::string& branch,
                                   const std::optional<std::string>& base) const;
    // A detached worktree at HEAD in the worktrees folder under `name`; nothing fetched or narrated.
    std::string createDetachedWorktreePath(const Repository& repository, const std::string& name) const;
    // Fetches the repository's remotes unless its last successful fetch is younger than `maxAge`. A
    // repository whose origin the host has not recorded is not fetched: the step says so and why, and
    // no fetch time is kept, so the first launch after the record fetches. One without any origin has
    // nothing to fetch.
    void fetchIfStale(const std::string& repositoryPath, const std::optional<std::string>& workingDirectory,
                      double maxAge) const;
    void rememberFetch(const std::string& repositoryPath) const;

    // The worktrees folder, the repository's name and the branch with "/" turned into "-".
    std::string worktreePath(const Repository& repository, const std::string& branch) const;
};

} // namespace corvanta
