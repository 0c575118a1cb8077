#pragma once

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Platform/WorkspacePaths.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/Repository.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One answer of the finder's listings: the names GitHub gave and, when it gave none because the
// listing failed, why, in words the user can act on.
struct OwnerListing {
    std::vector<std::string> names;
    std::optional<std::string> failure;

    bool operator==(const OwnerListing&) const = default;

    // The reason a failed gh listing gives the user: not signed in, offline, or gh's own words (the
    // version gate's refusal among them).
    static std::string reason(const std::exception& error);
};

// The repository finder's questions: which owners and repositories the signed-in user may open, and
// opening one, which reuses a checkout of it in the repositories folder or clones it there.
struct RepositoryCloning {
    GitClient git;
    GitHubClient github;
    WorkspacePaths paths;
    std::shared_ptr<const UserDefaults> defaults; // the repositories folder is read at every use

    // The signed-in user's login, then their organisations; no names and the reason on any failure.
    OwnerListing organisations() const;
    // "owner/name" of the owner's repositories; no names and the reason on any failure.
    OwnerListing repositories(const std::string& owner) const;
    // The checkout of `fullName` under the first of its checkout names that is free or already holds
    // it. Throws SessionServiceError when every name is taken by something else, and the GitHub
    // client's errors (a name or folder it refuses, offline, a failed clone) unchanged.
    Repository cloneRepository(const std::string& fullName) const;

    // The folder names tried, in order: the repository's name, then "owner-name".
    static std::vector<std::string> checkoutNames(const std::string& fullName);

private:
    // The repositories folder, made when it is missing: the checkout is made there.
    std::string folder() const;
};

} // namespace corvanta
