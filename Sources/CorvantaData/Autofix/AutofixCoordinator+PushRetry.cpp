#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Push.h"
#include "CorvantaData/Autofix/AutofixCoordinator+PushRetry.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Resolutions.h"

namespace corvanta {

namespace {

// Ends the failed push once GitHub shows another head (pushed by hand) or the pull request closed.
void confirmRetriedPush(const FailedAutofixPush& failed, bool isOpen, const AutofixContext& context) {
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        if (stored.failedPush != failed)
            return false;
        stored.failedPush = std::nullopt;
        if (stored.localRounds) {
            stored.localRounds->lastAttempt = std::nullopt;
            stored.localRounds->commit = std::nullopt;
        }
        stored.isAutomatic = isOpen;
        stored.loopResult = std::nullopt;
        stored.pending.clear();
        stored.lastResult =
            isOpen ? "Manual push confirmed by GitHub; continuing feedback" : "Pull request is closed";
        // No marked conversation is resolved on a closed pull request.
        if (!isOpen)
            stored.resolutions.clear();
        return true;
    });
}

// Puts the failed round back in flight for its one retried push; false when the user or the loop
// changed the record meanwhile, or the round may no longer push automatically.
bool resumePush(const FailedAutofixPush& failed, const AutofixContext& context) {
    return changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        if (stored.failedPush != failed || !stored.pushAutomatically || stored.localWorktreePath ||
            stored.attempt || !sourcesSelected(stored, failed.attempt.sources))
            return false;
        stored.failedPush = std::nullopt;
        stored.loopResult = std::nullopt;
        stored.isAutomatic = true;
        stored.attempt = failed.attempt;
        stored.attempt->pushClaimed = false;
        return true;
    });
}

bool isOwnSession(const std::optional<AutofixDriver::Target>& target, const AutofixAttempt& attempt) {
    if (!target)
        return false;
    const auto& session = target->session;
    bool idle = session.activity == AgentActivity::idle || session.activity == AgentActivity::done;
    return target->worktree.path == attempt.worktreePath && target->worktree.branch == attempt.branch &&
           session.name == attempt.sessionName && session.paneID && *session.paneID == attempt.paneID && idle;
}

} // namespace

void retryPush(const FailedAutofixPush& failed, const AutofixContext& context) {
    auto document = context.store.load();
    auto found = document.pullRequestAutomation.find(context.key);
    if (found == document.pullRequestAutomation.end() || found->second.failedPush != failed)
        return;
    const auto& record = found->second;
    const auto& attempt = failed.attempt;
    const auto& driver = context.driver;

    auto summary = driver.summary(record, failed.retryRequested);
    if (!summary)
        return;
    if (!(record.localWorktreePath || summary->url == record.url) || summary->headBranch != attempt.branch ||
        !summary->headCommit)
        return;
    const std::string head = *summary->headCommit;
    const bool isOpen = summary->state == "OPEN";
    if (isOpen)
        resolveMarked(record, head, context);

    if (!isOpen || head != attempt.remoteHead) {
        // Only a head that holds across a fresh read is taken as GitHub's answer.
        auto second = driver.summary(record, true);
        if (!second || second->headCommit != head)
            return;
        confirmRetriedPush(failed, isOpen, context);
        return;
    }
    // GitHub still has the head the round started from: the fix never arrived.
    if (!failed.retryRequested)
        return;

    auto target = driver.target(record, *summary);
    if (!isOwnSession(target, attempt)) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Waiting for the original agent session";
        });
        return;
    }
    target->allowsUncommitted = false;
    auto commit = currentCommit(failed.commit, *target, context);
    if (!commit)
        return;
    if (auto reason = driver.waitReason(*target, *commit)) {
        noteRecord(context, [&](PullRequestAutomation& stored) { stored.pending = *reason; });
        return;
    }
    if (!resumePush(failed, context))
        return;
    auto resumed = attempt;
    resumed.pushClaimed = false;
    const AutofixResult result{
        .attemptID = attempt.id, .head = attempt.head, .commit = *commit, .addressedThreadIDs = {}};
    push(resumed, result, *summary, *target, context);
}

} // namespace corvanta
