/*
 * Ends a finished round: records which conversations the fix addressed, pushes the commit where
 * that is allowed, and settles the stored record. markAddressed has to run before push, because
 * completing the round clears the attempt it checks against. Inside push, a claim is stored first,
 * then the commit is pushed, and the outcome is written by complete or recordPushFailure. On a
 * later refresh confirmPush compares GitHub's head with the two commits that complete left behind.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Push.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Automation/AutofixPushError.h"
#include "CorvantaDomain/Kit/UserInfoRedaction.h"
#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

namespace {

// Matches by id alone, since other fields of the stored attempt, such as pushClaimed, can change
// while the round runs.
bool isRound(const std::optional<AutofixAttempt>& stored, const AutofixAttempt& attempt) {
    return stored && stored->id == attempt.id;
}

std::optional<PullRequestAutomation> storedRecord(const AutofixContext& context) {
    auto document = context.store.load();
    auto found = document.pullRequestAutomation.find(context.key);
    if (found == document.pullRequestAutomation.end())
        return std::nullopt;
    return found->second;
}

// For a record with a local worktree path any summary is accepted; otherwise the URLs must be
// equal.
bool samePullRequest(const PullRequestAutomation& record, const PullRequestSummary& summary) {
    return record.localWorktreePath || summary.url == record.url;
}

const ReviewThread* threadResolvedAs(const std::vector<ReviewThread>& threads, const std::string& id) {
    // Without this check an empty id would match the first thread whose resolveID is empty.
    if (id.empty())
        return nullptr;
    for (const auto& thread : threads)
        if (thread.resolveID == id)
            return &thread;
    return nullptr;
}

} // namespace

void markAddressed(const AutofixAttempt& attempt, const AutofixResult& result,
                   const AutofixContext& context) {
    auto record = storedRecord(context);
    if (!record || !isRound(record->attempt, attempt))
        return;
    const auto& driver = context.driver;
    auto first = driver.summary(*record, true);
    if (!first || !samePullRequest(*record, *first) || first->state != "OPEN" || !first->headCommit)
        return;
    // This head is the reference for the second summary below; a difference between the two
    // discards the threads read in between.
    const std::string head = *first->headCommit;
    bool hasGitHubThreads = false;
    // Skips the thread request when the round held nothing but local findings.
    for (const auto& [id, entry] : attempt.threads)
        if (!attempt.localThreadIDs.contains(id))
            hasGitHubThreads = true;
    std::vector<ReviewThread> threads;
    if (hasGitHubThreads)
        threads = driver.threads(*record, true);
    // The head must not move while the threads are read.
    auto second = driver.summary(*record, true);
    if (!second || second->headCommit != head)
        return;
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        if (!isRound(stored.attempt, attempt))
            return false;
        for (const auto& id : result.addressedThreadIDs) {
            // An id that is already marked keeps its first entry, including its head and its
            // requested flag.
            if (stored.resolutions.contains(id))
                continue;
            // The agent may only address conversations the round gave it.
            auto entry = attempt.threads.find(id);
            if (entry == attempt.threads.end())
                continue;
            const auto& commentID = entry->second.commentID;
            auto thread = threadResolvedAs(threads, id);
            // The last comment must still be the one the round was given. A newer reply means the
            // discussion went on after the agent saw it, so the conversation stays open.
            if (!thread || thread->isResolved || thread->comments.empty() || !thread->comments.back().id ||
                *thread->comments.back().id != commentID)
                continue;
            // A fix GitHub already shows resolves at the next head GitHub confirms.
            stored.resolutions[id] =
                PendingThreadResolution{.head = head == result.commit ? attempt.remoteHead : head,
                                        .commentID = commentID,
                                        .requested = false};
        }
        return true;
    });
    // The early returns above skip this too, so local findings are marked only after GitHub's head
    // was seen to hold still. The callee checks the round again in its own update.
    if (attempt.sources.contains(AutofixAttempt::Kind::localReview))
        markLocalAddressed(attempt, result, context);
}

void markLocalAddressed(const AutofixAttempt& attempt, const AutofixResult& result,
                        const AutofixContext& context) {
    // The local review lives beside the records; the check and the change are one update.
    context.store.updatePersisting([&](AppMetadata& metadata) {
        auto record = metadata.pullRequestAutomation.find(context.key);
        if (record == metadata.pullRequestAutomation.end() || !isRound(record->second.attempt, attempt))
            return;
        auto review = metadata.localReviews.find(attempt.worktreePath);
        if (review == metadata.localReviews.end())
            return;
        // A review is identified by its run, or by its revision when it has no run id. The round
        // stored that value as commentID for its local threads, so a single mismatch means another
        // review has taken its place and nothing is marked.
        const std::string identity = review->second.runID.value_or(review->second.revision);
        for (const auto& id : attempt.localThreadIDs) {
            auto entry = attempt.threads.find(id);
            if (entry == attempt.threads.end() || entry->second.commentID != identity)
                return;
        }
        for (auto& finding : review->second.threads)
            if (result.addressedThreadIDs.contains(finding.id))
                finding.isResolved = true;
    });
}

void push(const AutofixAttempt& attempt, const AutofixResult& result, const PullRequestSummary& summary,
          const AutofixDriver::Target& target, const AutofixContext& context) {
    // Works through the outcomes in order: local only, already on GitHub, not allowed, already
    // claimed, branch moved, and finally the push itself. The order matters, because a commit that
    // GitHub already shows has to be recognised before the permission and claim checks could
    // report it as waiting.
    auto record = storedRecord(context);
    if (!record || !isRound(record->attempt, attempt))
        return;
    // The permission to push is looked up under the pull request's own key, which may belong to
    // another record than context.key.
    const auto pushKey = PullRequestAutomation::key(summary.url);
    if (record->localWorktreePath) {
        complete(context.key, "Local fixes committed", context.store, std::nullopt, std::nullopt);
        return;
    }
    auto fresh = context.driver.summary(*record, true);
    // Also guards the later uses of `fresh`, which is read only after this is known to be true.
    bool sameOpenBranch =
        fresh && fresh->url == record->url && fresh->state == "OPEN" && fresh->headBranch == attempt.branch;
    if (sameOpenBranch && fresh->headCommit == result.commit) {
        complete(context.key, "Manual push confirmed by GitHub; continuing feedback", context.store,
                 std::nullopt, std::nullopt);
        return;
    }
    auto document = context.store.load();
    auto pushRecord = document.pullRequestAutomation.find(pushKey);
    // A result equal to attempt.remoteHead contains nothing new to push, so it ends here as well.
    bool allowed = pushRecord != document.pullRequestAutomation.end() &&
                   pushRecord->second.pushAutomatically && record->isAutomatic &&
                   sourcesSelected(*record, attempt.sources) && result.commit != attempt.remoteHead;
    if (!allowed) {
        complete(context.key, "Autofix finished; changes await a push", context.store, std::nullopt,
                 std::nullopt);
        return;
    }
    // A claim without a recorded outcome leaves open whether the earlier push arrived, so the
    // round ends instead of pushing twice.
    if (attempt.pushClaimed) {
        complete(context.key, "Push was already attempted; check GitHub before pushing again", context.store,
                 std::nullopt, std::nullopt);
        return;
    }
    if (!sameOpenBranch || fresh->headCommit != attempt.remoteHead) {
        // The branch moved under the round: look at the worktree's work again instead of pushing.
        reconsiderChanges(*record, context);
        return;
    }
    // The checks above used a loaded copy. claimPush repeats the permission checks inside the
    // update, and a false result means that another call or a changed setting came first.
    if (!claimPush(attempt, pushKey, context))
        return;
    try {
        auto pushed = context.driver.push(target, *fresh, result.commit);
        // The old head is stored with the pushed commit so that confirmPush can tell a GitHub
        // answer that lags behind from a real move.
        complete(context.key, "Autofix pushed; waiting for GitHub confirmation", context.store, pushed,
                 attempt.remoteHead);
    } catch (const std::exception& error) {
        recordPushFailure(attempt, result.commit, error, context);
    }
}

void recordPushFailure(const AutofixAttempt& attempt, const std::string& commit, const std::exception& error,
                       const AutofixContext& context) {
    // The cast gives null for other exception types, and the commit passed in is used then.
    const auto* pushError = dynamic_cast<const AutofixPushError*>(&error);
    const std::string pushedCommit = pushError ? pushError->commit : commit;
    const std::string message = redactingUserInfo(utf8::sanitized(error.what()));
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        if (!isRound(stored.attempt, attempt))
            return false;
        // The failed push keeps the whole attempt, so the round can be cleared here and still be
        // put back for a retry.
        stored.failedPush = FailedAutofixPush::made(message, attempt, pushedCommit);
        stored.attempt = std::nullopt;
        stored.isAutomatic = false;
        stored.loopResult = FeedbackLoopResult::failed;
        stored.pending.clear();
        stored.lastResult = "Automatic push failed. Choose Push to retry. " + message;
        return true;
    });
}

bool claimPush(const AutofixAttempt& attempt, const std::string& pushKey, const AutofixContext& context) {
    return changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata& document) {
        // Testing and setting the flag in one update lets only one caller win. The flag is stored
        // before the push starts, so an interruption in between leaves the round claimed.
        if (!isRound(stored.attempt, attempt) || stored.attempt->pushClaimed)
            return false;
        auto pushRecord = document.pullRequestAutomation.find(pushKey);
        if (pushRecord == document.pullRequestAutomation.end() || !pushRecord->second.pushAutomatically ||
            !stored.isAutomatic || !sourcesSelected(stored, attempt.sources))
            return false;
        stored.attempt->pushClaimed = true;
        stored.pending = "Preparing and pushing committed fixes through Corvanta";
        return true;
    });
}

void complete(const std::string& key, const std::string& message, const MetadataStore& store,
              const std::optional<std::string>& pushedCommit,
              const std::optional<std::string>& previousHead) {
    // Finds the record by key alone and does not compare rounds, so callers must check first that
    // the round is still theirs.
    store.updatePersisting([&](AppMetadata& metadata) {
        auto found = metadata.pullRequestAutomation.find(key);
        if (found == metadata.pullRequestAutomation.end())
            return;
        auto& stored = found->second;
        stored.attempt = std::nullopt;
        stored.pushedCommit = pushedCommit;
        stored.pushedFrom = previousHead;
        stored.pending.clear();
        stored.lastResult = message;
        // Unfinished local rounds keep their last attempt and commit.
        if (stored.localRounds && stored.localRounds->isComplete) {
            stored.localRounds->lastAttempt = std::nullopt;
            stored.localRounds->commit = std::nullopt;
        }
        // A loop with nothing left to watch ends with its last round.
        bool gitHubSource = stored.autofixCI || stored.autofixReviews || stored.autofixBots();
        bool localDone =
            !stored.autofixLocalReviews || (stored.localRounds && stored.localRounds->isComplete);
        // With only local reviews selected, the loop stays on until localRounds is complete. Any
        // selected GitHub source keeps it on beyond that.
        if (!gitHubSource && localDone)
            stored.isAutomatic = false;
    });
}

bool confirmPush(const PullRequestAutomation& state, const std::string& head, const AutofixContext& context) {
    // For a push from A to B: head A keeps waiting, B confirms the push, and any other head is
    // reported as moved.
    if (state.pushedFrom && *state.pushedFrom == head) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Waiting for GitHub to confirm the push";
        });
        return false;
    }
    const std::string outcome = state.pushedCommit && head == *state.pushedCommit
                                    ? "Autofix push confirmed by GitHub"
                                    : "The head moved after the push; review GitHub's changes";
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        // Both fields are cleared for either outcome, so the same push is not judged again on the
        // next refresh.
        stored.pushedCommit = std::nullopt;
        stored.pushedFrom = std::nullopt;
        stored.pending.clear();
        stored.lastResult = outcome;
        return true;
    });
    return true;
}

} // namespace corvanta
