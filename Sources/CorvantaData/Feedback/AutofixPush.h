#pragma once

#include "CorvantaData/Autofix/AutofixDriver.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Stacks/ForkRemote.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Pushes the commit an agent made in an autofix round to the pull request's head branch, after
// proving that nothing moved since the round was reviewed, re-signing the round's commits when
// signed commits are required, and only to a remote of the pull request's head repository, leased
// on the head GitHub reported. Every git run goes through the git client, whose prefix keeps the
// agent-written repository configuration from choosing a program (the signer among them).
struct AutofixPush {
    using WaitReason = std::function<std::optional<std::string>(const AutofixDriver::Target& target,
                                                                const std::string& head)>;
    using ForkRemoteLookup =
        std::function<std::optional<ForkRemote>(const std::string& worktreePath, const std::string& branch)>;

    static constexpr std::string_view changedMessage =
        "The autofix branch or commit changed; push the reviewed changes manually";
    static constexpr std::string_view changedDuringSigningMessage =
        "The autofix changed during signing; inspect the changes before pushing";
    static constexpr std::string_view signingFailedMessage =
        "Autofix signing failed; inspect the changes before pushing";
    static constexpr std::string_view remoteMismatchMessage =
        "The push remote does not match this pull request's head repository";

    GitClient git;
    GitHubClient github;
    MetadataStore store;
    std::shared_ptr<const UserDefaults> defaults;
    ForkRemoteLookup forkRemote;
    // Whether the target and its agent are ready for `head`; none when they are. While unset every
    // push is refused: the agent's state is never assumed.
    WaitReason waitReason;

    // Pushes `commit` (or its re-signed copy) and returns the hash that was pushed. Refusals throw
    // SessionServiceError with one of the messages above; a failed signing rebase throws the git
    // client's error; a failed push throws AutofixPushError.
    std::string push(const AutofixDriver::Target& target, const PullRequestSummary& summary,
                     const std::string& commit) const;

    // The push URL of the remote that stands for `headRepository` ("owner/name"): the branch's fork
    // remote, else origin when the user may push, else the remote named after the login.
    std::string autofixPushRemote(const Worktree& worktree, const std::string& headRepository) const;

    // Whether a push URL names the GitHub host, as a URL or in the scp-like "git@host:" form.
    static bool isGitHubURL(std::string_view url);

private:
    bool requiresSignedCommits() const;
};

} // namespace corvanta
