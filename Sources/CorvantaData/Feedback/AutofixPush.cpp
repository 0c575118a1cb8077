/*
 * Takes the commit an agent made in an autofix round to the pull request's head branch. It first
 * compares the branch, reported head, worktree and agent with what the round expects, then settles
 * the push address, signs the commits if needed, and repeats the checks on the signed head. Only
 * then does it push, with the reported head handed to the git client as the base. After a
 * successful push the stored pull request data is invalidated so that later reads do not show the
 * old head.
 */
#include "CorvantaData/Feedback/AutofixPush.h"

#include "CorvantaData/Automation/AutofixPushError.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <algorithm>
#include <cctype>

namespace corvanta {

namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    // The character is taken as unsigned because tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

[[noreturn]] void refuse(std::string_view message) {
    throw SessionServiceError(std::string(message));
}

bool isSchemeCharacter(unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

} // namespace

bool AutofixPush::isGitHubURL(std::string_view url) {
    if (url.starts_with(std::string("git@") + std::string(GitHubRemote::host) + ":"))
        return true;
    auto separator = url.find("://");
    // A scheme must be non-empty and start with a letter, so "://host" and a plain path are both
    // turned down.
    if (separator == std::string_view::npos || separator == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    auto scheme = url.substr(0, separator);
    if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return isSchemeCharacter(c); }))
        return false;
    auto rest = url.substr(separator + 3);
    // The authority ends at the first slash, question mark or hash, so an "@" or a host name later
    // in the path or query is not taken for the host.
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // "git@host:22" loses its user part here and its port below, leaving "host". The last "@" is
    // the divider, since the user part may hold one itself.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    auto host = authority.substr(0, authority.find(':'));
    return lowercased(host) == GitHubRemote::host;
}

// Without any settings to read, signing counts as required.
bool AutofixPush::requiresSignedCommits() const {
    return defaults ? AppSettings::requiresSignedCommits(*defaults) : true;
}

std::string AutofixPush::autofixPushRemote(const Worktree& worktree,
                                           const std::string& headRepository) const {
    std::string remote;
    // These steps only propose a remote; the URL checks below decide. When the login is unknown
    // too, origin is tried and has to pass the same checks.
    if (auto fork = forkRemote ? forkRemote(worktree.path, worktree.branch) : std::nullopt)
        remote = fork->remote;
    else if (github.canPush(worktree.path))
        remote = "origin";
    else
        remote = github.viewer(worktree.path).value_or("origin");

    auto url = git.remoteURL(remote, worktree.path, true);
    if (!url || !isGitHubURL(*url))
        refuse(remoteMismatchMessage);
    auto fullName = GitHubRemote::fullNameOfURL(*url);
    // GitHub names ignore case, so "Owner/Repo" and "owner/repo" are the same repository.
    if (!fullName || lowercased(*fullName) != lowercased(headRepository))
        refuse(remoteMismatchMessage);
    // Returning the URL instead of the remote's name makes the push use the very address that was
    // checked.
    return *url;
}

std::string AutofixPush::push(const AutofixDriver::Target& target, const PullRequestSummary& summary,
                              const std::string& commit) const {
    const auto& worktree = target.worktree;
    const auto& path = worktree.path;
    // False both when there is a reason to wait and when no waitReason is set.
    auto ready = [&](const std::string& head) { return waitReason && !waitReason(target, head); };

    // A refused configuration makes every check below read "changed": the refusal itself is the
    // reason the user must be given.
    git.requireRunnable(worktree.repositoryPath);
    git.requireRunnable(path);

    // Nothing is rewritten or sent until the branch, the reported head, the agent's commit, the
    // worktree and the agent session are all as the round left them.
    auto baseRef =
        git.defaultBaseRef(Repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt});
    // A pull request branch that is also the default branch is refused, and so is a repository
    // whose default branch cannot be determined.
    if (!baseRef || GitClient::branchName(*baseRef) == worktree.branch)
        refuse(changedMessage);
    if (summary.headBranch != worktree.branch)
        refuse(changedMessage);
    // A commit equal to the reported head means the round produced nothing to push.
    if (!summary.headCommit || *summary.headCommit == commit)
        refuse(changedMessage);
    if (!summary.headRepository)
        refuse(changedMessage);
    const auto& base = *summary.headCommit;
    if (!ready(commit))
        refuse(changedMessage);
    if (git.isDirty(path))
        refuse(changedMessage);
    // The agent's commit must build on the reported head, so the push adds to the branch and drops
    // nothing from it.
    if (!git.isAncestor(base, commit, path))
        refuse(changedMessage);

    // Settled before signing, so a mismatched remote is refused while the local commits are still
    // untouched.
    auto url = autofixPushRemote(worktree, *summary.headRepository);

    InMemoryUserDefaults unset;
    // One unsigned commit after the base is enough to rebase the whole range; if all are signed,
    // the hashes stay as the agent made them.
    if (requiresSignedCommits() && !git.allCommitsSigned(path, base + ".." + commit))
        git.rebaseSigned(path, worktree.branch, base, defaults ? *defaults : unset);

    // Signing may change commit hashes, never content, and must leave everything else as it was.
    auto signedHead = git.commitHash("HEAD", path);
    if (!signedHead || *signedHead == base)
        refuse(changedDuringSigningMessage);
    // A signature changes a commit's hash but not its tree, so equal tree hashes show that the
    // files are the same. The agent's commit can still be looked up by hash after the rebase.
    auto agentTree = git.commitHash(commit + "^{tree}", path);
    auto signedTree = git.commitHash(*signedHead + "^{tree}", path);
    if (!agentTree || !signedTree || *agentTree != *signedTree)
        refuse(changedDuringSigningMessage);
    if (!git.isAncestor(base, *signedHead, path))
        refuse(changedDuringSigningMessage);
    if (git.isDirty(path))
        refuse(changedDuringSigningMessage);
    // The agent may have started other work while signing ran, so its state is asked again, now
    // for the new head.
    if (!ready(*signedHead))
        refuse(changedDuringSigningMessage);
    if (requiresSignedCommits() && !git.allCommitsSigned(path, base + ".." + *signedHead))
        refuse(signingFailedMessage);

    // The git client's push waits for the repository's turn among its remote operations itself.
    try {
        git.push(path, worktree.branch, url, base, *signedHead);
    } catch (const CommandError& error) {
        // The error carries the signed head because that commit now exists locally although the
        // push failed. The invalidation below is skipped.
        throw AutofixPushError(*signedHead, error.errorDescription());
    } catch (const std::exception& error) {
        throw AutofixPushError(*signedHead, std::string(error.what()));
    }

    PullRequestStore pullRequests(github, store);
    pullRequests.invalidate(worktree.repositoryPath, summary.number);
    pullRequests.invalidateListings(worktree.repositoryPath);
    return *signedHead;
}

} // namespace corvanta
