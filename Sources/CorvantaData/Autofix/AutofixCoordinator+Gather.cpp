/*
 * Decides what happens next for one stored record: hand the agent a round, keep waiting, or finish
 * the current stage. Control enters at gather, which hands over to prepareExistingWork while
 * earlier branch work is unsettled; once that is settled, the flag is cleared in the store and
 * gather is called again. Both paths first wait for readiness, then build a candidate and send it.
 * The stored record is the shared state, and it is read again after steps that may have changed
 * it.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+RemoteStage.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Send.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Stages.h"

namespace corvanta {

namespace {

using Kind = AutofixAttempt::Kind;

// Compares the whole set, so a candidate that mixes existing work with feedback does not count.
bool onlyExistingWork(const AutofixCandidate& candidate) {
    return candidate.sources == std::set<Kind>{Kind::existingWork};
}

std::optional<PullRequestAutomation> storedRecord(const AutofixContext& context) {
    auto document = context.store.snapshot();
    auto found = document->pullRequestAutomation.find(context.key);
    if (found == document->pullRequestAutomation.end())
        return std::nullopt;
    return found->second;
}

// The record as it would be once the existing work is done: GitHub feedback at this head only, no
// local reviews and no bot requests of its own.
PullRequestAutomation readinessCopy(const PullRequestAutomation& state, const PullRequestSummary& summary,
                                    const std::string& head, const AutofixDriver::Target& target) {
    auto copy = state;
    copy.feedbackWorktreePath = target.worktree.path;
    copy.autofixLocalReviews = false;
    // Reads the fallback from `state` because the copy's own flag is cleared below. Without a
    // preference, codeRabbitEnabled true gives codeRabbit, while false or unset gives copilot.
    copy.preferredReviewBot =
        state.preferredReviewBot
            ? *state.preferredReviewBot
            : (state.codeRabbitEnabled.value_or(false) ? ReviewBot::codeRabbit : ReviewBot::copilot);
    copy.autofixCopilot = false;
    copy.codeRabbitEnabled = std::nullopt;
    // CI results describe GitHub's head. When the worktree is on another commit they are not
    // waited for.
    copy.autofixCI = state.autofixCI && summary.headCommit && *summary.headCommit == head;
    return copy;
}

} // namespace

void gather(const PullRequestAutomation& state, const PullRequestSummary& summary,
            const AutofixDriver::Target& target, const AutofixContext& context) {
    if (!summary.headCommit)
        return;
    const auto& driver = context.driver;
    // A worktree head that cannot be read falls back to GitHub's, so the comparison below then
    // sees no difference.
    const std::string head = driver.head(target).value_or(*summary.headCommit);
    if (state.isPreparingExistingWork()) {
        prepareExistingWork(state, summary, head, target, context);
        return;
    }
    if (!state.isLocalStage() && state.hasRemoteSources() && head != *summary.headCommit) {
        reconsiderChanges(state, context);
        return;
    }
    if (!ready(target, head, context))
        return;
    if (!feedbackReady(state.stageSelection(), summary, target, context, false))
        return;
    // feedbackReady may have written to the record, for example a bot request, so `state` can be
    // stale from here on.
    auto record = storedRecord(context);
    if (!record)
        return;
    auto next = candidate(record->stageSelection(), summary, head, false, driver);
    // A candidate that may not start another round falls through and ends the stage, just as
    // having no candidate does.
    if (next && record->canStartRound()) {
        send(*next, summary, head, target, context, false);
        return;
    }
    if (record->isLocalStage())
        finishLocalStage(summary, target, context);
    else
        finishRemoteStage(*record, summary, head, target, context);
}

void prepareExistingWork(const PullRequestAutomation& state, const PullRequestSummary& summary,
                         const std::string& head, const AutofixDriver::Target& target,
                         const AutofixContext& context) {
    const auto& driver = context.driver;
    if (!ready(target, head, context))
        return;
    if (auto first = existingCandidate(state, summary, head, target, driver)) {
        if (onlyExistingWork(*first) && driver.isDirty(target)) {
            // The uncommitted changes may be fixes for feedback the agent was given earlier.
            auto forgetting = state;
            // Forgetting the handled events on a copy brings back feedback that was already handed
            // over. If only existing work turns up even so, the first candidate goes out
            // unchanged. If old feedback turns up, it is sent again, unless "commit:" plus this
            // head is already among the handled events, in which case the loop stops.
            forgetting.handledEvents.clear();
            auto second = existingCandidate(forgetting, summary, head, target, driver);
            if (!second || onlyExistingWork(*second))
                send(*first, summary, head, target, context, false);
            else if (state.handledEvents.contains("commit:" + head))
                stopExistingWork(context);
            else
                send(*second, summary, head, target, context, true);
            return;
        }
        send(*first, summary, head, target, context, false);
        return;
    }
    // Nothing is left to send, but a bot or CI may still be working on this head, so the stage
    // cannot end yet.
    auto copy = readinessCopy(state, summary, head, target);
    if (!feedbackReady(copy, summary, target, context, false))
        return;
    if (state.autofixLocalReviews) {
        auto review = driver.localReview(copy);
        if (review && review->prompt()) {
            // Open findings that were all handed over already.
            stopExistingWork(context);
            return;
        }
    }
    const bool dirty = driver.isDirty(target);
    // A record with a local worktree path needs only a worktree without uncommitted changes;
    // otherwise GitHub must also show the worktree's head.
    if (!dirty && (state.localWorktreePath || summary.headCommit == head)) {
        changeRecord(context, [](PullRequestAutomation& stored, const AppMetadata&) {
            if (!stored.isAutomatic)
                return false;
            stored.preparingExistingWork = false;
            return true;
        });
        auto record = storedRecord(context);
        // Continues with the selected stages in the same call. The check on the reread record
        // keeps a loop that was switched off meanwhile from going on.
        if (record && record->isAutomatic)
            gather(*record, summary, target, context);
        return;
    }
    // Uncommitted changes or a differing head remain, yet existingCandidate offered nothing, for
    // example because their revision was handled before.
    stopExistingWork(context);
}

void stopExistingWork(const AutofixContext& context) {
    changeRecord(context, [](PullRequestAutomation& stored, const AppMetadata&) {
        stored.isAutomatic = false;
        stored.preparingExistingWork = false;
        stored.loopResult = FeedbackLoopResult::failed;
        stored.pending.clear();
        stored.lastResult =
            "Existing work was already sent to the agent; inspect its result before starting fresh reviews";
        return true;
    });
}

} // namespace corvanta
