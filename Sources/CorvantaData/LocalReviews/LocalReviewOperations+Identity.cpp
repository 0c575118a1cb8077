/*
 * Works out which repository, branch and pull request a worktree belongs to, and writes that onto
 * a stored review that lacks a branch. `localReviewSource` gathers what git and the cached pull
 * request listing can tell, leaving the rest empty. `restoreLocalReviewIdentity` compares that
 * with a given pull request, and stamps the review only if it is still the one it read.
 */
#include "CorvantaData/LocalReviews/LocalReviewOperations.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <exception>

namespace corvanta {

namespace {

// A git question that fails counts as no answer.
template <class Question> auto answerOrNone(Question question) -> decltype(question()) {
    // The question must return an optional, so a thrown error and an empty answer look the same to
    // the caller.
    try {
        return question();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

LocalReviewSource LocalReviewOperations::localReviewSource(const std::string& worktreePath) const {
    LocalReviewSource source{LocalReviewSource::repositoryOf(worktreePath), std::nullopt, std::nullopt,
                             std::nullopt};
    auto branch = answerOrNone([&] { return git.currentBranch(worktreePath); });
    if (!branch)
        return source;
    source.branch = branch;

    // A branch with no known remote is taken to use "origin".
    auto remote = answerOrNone([&] { return git.branchRemote(worktreePath, *branch); }).value_or("origin");
    // Git lets a branch's remote be a URL instead of a name, in which case there is no remote to
    // look up.
    if (GitHubRemote::isURL(remote)) {
        source.headRepository = GitHubRemote::fullNameOfURL(remote);
    } else if (auto address = answerOrNone([&] { return git.remoteURL(remote, worktreePath, false); })) {
        source.headRepository = GitHubRemote::fullNameOfURL(*address);
    }

    std::vector<PullRequestSummary> listing;
    // A listing that is missing or can't be read counts as empty, which only leaves the URL unset.
    try {
        listing = pullRequests.cachedListing(source.repository, PullRequestStore::ListScope::branch(*branch))
                      .value_or(std::vector<PullRequestSummary>{});
    } catch (const std::exception&) {
    }
    std::vector<const PullRequestSummary*> open;
    for (const auto& summary : listing) {
        if (summary.state != "OPEN")
            continue;
        // A summary that names no head repository is let through; one that does must match, so a
        // fork's branch of the same name is dropped.
        if (!summary.headRepository || summary.headRepository == source.headRepository)
            open.push_back(&summary);
    }
    // With two or more candidates the choice would be a guess, so no URL is set.
    if (open.size() == 1)
        source.url = open.front()->url;
    return source;
}

bool LocalReviewOperations::restoreLocalReviewIdentity(const std::string& worktreePath,
                                                       const std::string& repositoryPath,
                                                       const PullRequestSummary& summary) const {
    auto read = localReview(worktreePath);
    // A review that already has a branch is left as it is.
    if (!read || read->branch)
        return false;
    std::string revision;
    try {
        revision = localReviewRevision(worktreePath);
    } catch (const std::exception&) {
        return false;
    }
    // The worktree has moved on since the review ran, so its present branch says nothing certain
    // about that review.
    if (revision != read->revision)
        return false;
    auto source = localReviewSource(worktreePath);
    if (source.repository != repositoryPath || !source.branch || *source.branch != summary.headBranch)
        return false;
    // Checked only when the summary names a head repository; an unknown one on the worktree's side
    // then counts as a mismatch.
    if (summary.headRepository && source.headRepository != summary.headRepository)
        return false;

    bool stamped = false;
    try {
        // The checks above ran outside this update, so the record is looked up again and compared
        // with the copy they used.
        store.updatePersisting([&](AppMetadata& record) {
            // Reset on entry, so the answer reflects the latest run of the mutation should it run
            // more than once.
            stamped = false;
            auto found = record.localReviews.find(worktreePath);
            // Replaced by a new run or changed meanwhile: that review is not the one checked above.
            if (found == record.localReviews.end() || found->second != *read)
                return;
            found->second.repositoryPath = repositoryPath;
            found->second.branch = summary.headBranch;
            found->second.pullRequestURL = summary.url;
            found->second.headRepository = source.headRepository;
            stamped = true;
        });
    } catch (const std::exception&) {
        // The write failed; the answer is still what the mutation decided.
    }
    return stamped;
}

} // namespace corvanta
