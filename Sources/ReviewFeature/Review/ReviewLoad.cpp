/*
 * Runs the git reads behind one view of the review screen, be it a scope, a single commit or a
 * stack entry, and gathers the results in a ReviewLoad. The scope helpers fill the load by
 * reference and let exceptions out; the three public readers catch them into the load's error,
 * beside whatever was filled before the failure. For a scope, the branch is read first because the
 * upstream ref is named after it. The upstream flag may come from a second thread, which is waited
 * for before the load is returned.
 */
#include "ReviewFeature/Review/ReviewLoad.h"

#include "CorvantaDomain/Diffs/DiffParser.h"

#include <array>
#include <future>
#include <sstream>
#include <system_error>
#include <utility>

namespace corvanta {

namespace {

// One table serves both directions of the lookup, so a new scope needs its entry here to be stored
// and read back.
constexpr std::array<std::pair<ReviewScope, const char*>, 4> scopeNames{{
    {ReviewScope::uncommitted, "uncommitted"},
    {ReviewScope::lastCommit, "lastCommit"},
    {ReviewScope::upstream, "upstream"},
    {ReviewScope::branch, "branch"},
}};

// The commit list of the upstream and branch scopes and the commit context of the revisions it
// names; a failure of the context read ends the load, with the list kept.
void readCommitList(ReviewLoad& load, const GitClient& git, const std::string& worktreePath,
                    std::vector<std::string> lines) {
    // Must come before the move on the next line, which takes the contents of the lines away.
    auto revisions = reviewedRevisions(lines);
    load.branchCommits = std::move(lines);
    load.localReviewContext = git.reviewCommitContext(worktreePath, revisions);
}

void readUpstream(ReviewLoad& load, const GitClient& git, const std::string& worktreePath,
                  bool ignoringWhitespace, const std::function<std::optional<std::string>()>& baseRef) {
    // These are set before any git call, so an early return or a failed read still carries an
    // empty list and an empty context.
    load.showsUncommitted = false;
    load.branchCommits = std::vector<std::string>{};
    load.localReviewContext = std::string();
    if (!load.branch) {
        load.files = std::vector<DiffFile>{};
        return;
    }
    // Relies on the flag being final by now: readScope asks for it on its own thread before
    // calling this for the upstream scope.
    if (!load.hasUpstream) {
        load.status = notPushedSentence;
        load.files = std::vector<DiffFile>{};
        return;
    }
    auto upstreamRef = "origin/" + *load.branch;
    // A missing callback counts as no base. Here the reads go on without one, whereas readBranch
    // stops with a status sentence.
    auto base = baseRef ? baseRef() : std::nullopt;
    readCommitList(load, git, worktreePath, git.unpushedCommitLines(worktreePath, upstreamRef, base));
    load.files = DiffParser::parse(git.upstreamDiff(worktreePath, upstreamRef, base, ignoringWhitespace));
}

void readBranch(ReviewLoad& load, const GitClient& git, const std::string& worktreePath,
                bool ignoringWhitespace, const std::function<std::optional<std::string>()>& baseRef) {
    load.showsUncommitted = false;
    load.branchCommits = std::vector<std::string>{};
    load.localReviewContext = std::string();
    auto base = baseRef ? baseRef() : std::nullopt;
    if (!base) {
        load.status = noBaseSentence;
        load.files = std::vector<DiffFile>{};
        return;
    }
    readCommitList(load, git, worktreePath, git.branchCommits(worktreePath, *base));
    load.files = DiffParser::parse(git.branchDiff(worktreePath, *base, ignoringWhitespace));
}

void readLastCommit(ReviewLoad& load, const GitClient& git, const std::string& worktreePath,
                    bool ignoringWhitespace) {
    auto hash = git.commitHash("HEAD", worktreePath);
    // With a hash, the diff and the message are read from the same commit even if HEAD moves
    // between the two calls. Without one, "HEAD" stands in for the revision while lastCommitHash
    // stays empty.
    auto revision = hash.value_or("HEAD");
    auto files = DiffParser::parse(git.commitDiff(worktreePath, revision, ignoringWhitespace));
    auto message = git.commitMessage(worktreePath, revision);
    // Only a whole load changes anything: a failure above leaves every field as it was.
    load.localReviewContext = "commit " + revision + "\n" + message;
    load.showsUncommitted = false;
    load.loadedLastCommit = true;
    load.lastCommitHash = std::move(hash);
    load.files = std::move(files);
    load.message = std::move(message);
}

// Runs `read` on a thread of its own; where none can be started, here and now.
std::future<bool> besideThisThread(const std::function<bool()>& read) {
    try {
        // An exception thrown by the read on the other thread is kept in the future and comes out
        // at get(); only a failure to start the thread lands in the catch below.
        return std::async(std::launch::async, read);
    } catch (const std::system_error&) {
        std::promise<bool> answered;
        answered.set_value(read());
        return answered.get_future();
    }
}

} // namespace

std::string storageName(ReviewScope scope) {
    for (const auto& [each, name] : scopeNames)
        if (each == scope)
            return name;
    // A scope missing from the table is stored as the last commit; the reverse lookup answers an
    // unknown name with none and leaves the choice to its caller.
    return "lastCommit";
}

std::optional<ReviewScope> reviewScopeFromStorageName(const std::string& name) {
    for (const auto& [scope, each] : scopeNames)
        if (name == each)
            return scope;
    return std::nullopt;
}

// Takes the first word of each line except the last, so fewer than two lines give nothing. For
// example, "a1 Fix", "b2 Add" and "c3 Start" yield a1 and b2. A blank line adds no revision.
std::vector<std::string> reviewedRevisions(const std::vector<std::string>& commitLines) {
    std::vector<std::string> revisions;
    if (commitLines.size() < 2)
        return revisions;
    for (std::size_t index = 0; index + 1 < commitLines.size(); ++index) {
        std::istringstream words(commitLines[index]);
        std::string first;
        if (words >> first)
            revisions.push_back(first);
    }
    return revisions;
}

ReviewLoad ReviewLoad::readScope(const GitClient& git, const std::string& worktreePath, ReviewScope scope,
                                 bool ignoringWhitespace,
                                 const std::function<std::optional<std::string>()>& baseRef) {
    ReviewLoad load;
    // Every git run costs a process start: the upstream flag, which only the upstream scope reads on
    // from, is asked for beside the other scopes' own reads.
    std::future<bool> upstreamFlag;
    try {
        load.branch = git.currentBranch(worktreePath);
        // The branch is copied but git and the path are held by reference, so a thread running
        // this must end before readScope returns; get() below waits for it. Without a branch the
        // answer is false and git is not run.
        auto askUpstream = [&git, &worktreePath, branch = load.branch] {
            return branch && git.refExists(worktreePath, "refs/remotes/origin/" + *branch);
        };
        // The uncommitted read asks for it in the run that reads HEAD.
        const bool withTheRead = scope == ReviewScope::uncommitted && load.branch;
        // Asked right here in two cases: readUpstream decides on the flag, and without a branch
        // the answer costs no git run, so a thread would gain nothing.
        if (scope == ReviewScope::upstream || !load.branch)
            load.hasUpstream = askUpstream();
        else if (!withTheRead)
            upstreamFlag = besideThisThread(askUpstream);
        switch (scope) {
        case ReviewScope::uncommitted: {
            std::optional<std::string> upstreamRef;
            if (withTheRead)
                upstreamRef = "refs/remotes/origin/" + *load.branch;
            GitClient::UncommittedReview review;
            try {
                review = git.uncommittedReview(worktreePath, ignoringWhitespace, upstreamRef);
            } catch (...) {
                // A failed read still tells the flag, asked on its own.
                if (withTheRead)
                    upstreamFlag = std::async(std::launch::deferred, askUpstream);
                // The outer catch records this error, then the deferred question runs on this
                // thread when get() is called below.
                throw;
            }
            // No answer from the combined run counts as no upstream.
            if (withTheRead)
                load.hasUpstream = review.askedRefExists.value_or(false);
            load.showsUncommitted = true;
            // Git's list of the changed paths, each with its kind: what a commit from here holds.
            load.files = std::move(review.files);
            load.reviewed = std::move(review.reviewed);
            load.localReviewContext = std::string();
            break;
        }
        case ReviewScope::lastCommit:
            readLastCommit(load, git, worktreePath, ignoringWhitespace);
            break;
        case ReviewScope::upstream:
            readUpstream(load, git, worktreePath, ignoringWhitespace, baseRef);
            break;
        case ReviewScope::branch:
            readBranch(load, git, worktreePath, ignoringWhitespace, baseRef);
            break;
        }
        // The footer shows HEAD's message in the upstream and branch scopes.
        if (scope == ReviewScope::upstream || scope == ReviewScope::branch)
            load.message = git.commitMessage(worktreePath, "HEAD");
    } catch (...) {
        // Fields filled before the failure stay in the load, so a caller has to look at the error
        // and not only at the files.
        load.error = std::current_exception();
    }
    // The flag is kept after a failed read too, as when it was read first.
    if (upstreamFlag.valid()) {
        // The future is valid only if the question was put on a thread or deferred; otherwise the
        // flag is already settled. A failure of the question itself ends as false and does not
        // touch the error, so it cannot spoil a read that succeeded.
        try {
            load.hasUpstream = upstreamFlag.get();
        } catch (...) {
            load.hasUpstream = false;
        }
    }
    return load;
}

ReviewLoad ReviewLoad::readCommit(const GitClient& git, const std::string& worktreePath,
                                  const std::string& hash, bool ignoringWhitespace) {
    ReviewLoad load;
    load.branchCommits = std::vector<std::string>{};
    load.showsUncommitted = false;
    try {
        // Unlike readLastCommit, this stores the files as soon as they are parsed: if the message
        // read then fails, the load holds both the files and the error.
        load.files = DiffParser::parse(git.commitDiff(worktreePath, hash, ignoringWhitespace));
        auto message = git.commitMessage(worktreePath, hash);
        load.localReviewContext = "commit " + hash + "\n" + message;
        load.message = std::move(message);
    } catch (...) {
        load.error = std::current_exception();
    }
    return load;
}

ReviewLoad ReviewLoad::readStackEntry(const GitClient& git, const std::string& worktreePath,
                                      const std::string& parent, const std::string& branch,
                                      bool ignoringWhitespace) {
    ReviewLoad load;
    load.branchCommits = std::vector<std::string>{};
    load.showsUncommitted = false;
    try {
        // The two dots select commits reachable from the branch but not from its parent:
        // "main..topic" leaves out what main already has. The message read below is that of the
        // branch's tip alone.
        load.localReviewContext = git.reviewCommitContext(worktreePath, {parent + ".." + branch});
        load.files = DiffParser::parse(git.stackDiff(worktreePath, parent, branch, ignoringWhitespace));
        load.message = git.commitMessage(worktreePath, branch);
    } catch (...) {
        load.error = std::current_exception();
    }
    return load;
}

} // namespace corvanta
