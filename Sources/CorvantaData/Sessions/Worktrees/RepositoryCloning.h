#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/Repository.h"

#include <memory>
#include <string>
#include <vector>

namespace corvanta {

// The repository finder's questions: which owners and repositories the signed-in user may open, and
// opening one, which reuses a checkout of it in the repositories folder or clones it there.
struct RepositoryCloning {
    GitClient git;
    GitHubClient github;
    WorkspacePaths paths;
    std::shared_ptr<const UserDefaults> defaults; // the repositories folder is read at every use

    // The signed-in user's login, then their organisations; empty on any failure.
    std::vector<std::string> organisations() const;
    // "owner/name" of the owner's repositories; empty on any failure.
    std::vector<std::string> repositories(const std::string& owner) const;
    // The checkout of `fullName` under the first of its checkout names that is free or already holds
    // it. Throws SessionServiceError when every name is taken by something else, and the GitHub
    // client's errors (a name or folder it refuses, offline, a failed clone) unchanged.
    Repository cloneRepository(const std::string& fullName) const;

    // The folder names tried, in order: the repository's name, then "owner-name".
    static std::vector<std::string> checkoutNames(const std::string& fullName);
};

} // namespace corvanta
