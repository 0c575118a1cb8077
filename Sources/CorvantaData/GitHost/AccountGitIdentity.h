#pragma once

#include "CorvantaData/Git/GitClient.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The author and committer git names for commits of the running account, without any repository's
// own configuration: the account's environment (GIT_AUTHOR_NAME and the like, EMAIL), its system and
// global settings and git's own guess, in git's order. One answer serves the review's notice and the
// commit the user makes, which runs as the sandbox account and so is given it.
struct AccountGitIdentity {
    std::string authorName;
    std::string authorEmail;
    std::string committerName;
    std::string committerEmail;

    bool operator==(const AccountGitIdentity&) const = default;

    // `environment` with the four identity variables set where the caller set none.
    GitClient::Environment appliedTo(GitClient::Environment environment) const;

    // The name and address of a line of `git var GIT_AUTHOR_IDENT` ("Name <address> 1700000000 +0000").
    // None for a line of another form.
    static std::optional<std::pair<std::string, std::string>> parseIdent(std::string_view line);
};

// Asks the running account's git from the root folder, which is no repository, so no repository's
// settings count (or from `folder`, a repository whose settings git then reads as its commit would);
// `git var` refuses exactly where a commit would refuse for want of a name or an address. None when
// git refuses; `refusal` then gets git's words. Blocking; throws what the client throws when git
// cannot be run.
std::optional<AccountGitIdentity> accountGitIdentity(const GitClient& git, std::string* refusal = nullptr,
                                                     const std::string& folder = "/");

// Whether git can name an author and a committer for the running account. A run that fails to start
// or finish reads as true: what git cannot be asked is not claimed missing, and a commit then reports
// its own failure.
bool hasAccountGitIdentity(const GitClient& git);

} // namespace corvanta
