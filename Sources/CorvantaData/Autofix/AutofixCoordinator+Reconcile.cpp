/*
 * Runs one pass of the autofix loop for a single record. It copies the record, reads the pull
 * request summary, handles marked conversations and an awaited push, and then advance picks the
 * step: finish for a running round, gather for a new one, or finishRemoteStage when the GitHub
 * stage can start no more rounds. Writes go back through the store under the context's key, since
 * the copy may be out of date by then.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Push.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+RemoteStage.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Resolutions.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Stages.h"

namespace corvanta {

void reconcile(const AutofixContext& context) {
    auto document = context.store.snapshot();
    auto found = document->pullRequestAutomation.find(context.key);
    if (found == document->pullRequestAutomation.end())
        return;
    const PullRequestAutomation record = found->second;
    document.reset();

    auto summary = context.driver.summary(record, false);
    // The url is compared only for a record without a local worktree. A missing head commit stops
    // the pass in both cases, because the later steps compare against it.
    if (!summary || (!record.localWorktreePath && summary->url != record.url) || !summary->headCommit) {
        const bool local = record.localWorktreePath.has_value();
        noteRecord(context, [local](PullRequestAutomation& stored) {
            stored.pending = local ? "Waiting for the current local head" : "Waiting for the current PR head";
        });
        return;
    }
    if (summary->state != "OPEN") {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Pull request is closed";
            stored.isAutomatic = false;
            stored.pushedCommit = std::nullopt;
            stored.pushedFrom = std::nullopt;
            stored.attempt = std::nullopt;
            stored.resolutions.clear();
        });
        return;
    }
    const std::string head = *summary->headCommit;
    // Runs before the isAutomatic test, so marked conversations are handled even when the loop is
    // switched off.
    resolveMarked(record, head, context);
    if (record.pushedCommit && !confirmPush(record, head, context))
        return;
    // A running round is still followed to its end after the loop was switched off; only a record
    // with neither stops here.
    if (!record.attempt && !record.isAutomatic) {
        noteRecord(context, [](PullRequestAutomation& stored) { stored.pending.clear(); });
        return;
    }
    advance(record, *summary, head, context);
}

void advance(const PullRequestAutomation& state, const PullRequestSummary& summary, const std::string& head,
             const AutofixContext& context) {
    auto target = context.driver.target(state, summary);
    if (reconcileIdleChanges(state, target, head, context))
        return;
    // Comes before the target check, so a verdict can be reached without an agent session. Passing
    // no target also rules out the commit-only prompt.
    if (!state.attempt && !state.isPreparingExistingWork() && !state.isLocalStage() &&
        !state.canStartRound()) {
        finishRemoteStage(state, summary, head, std::nullopt, context);
        return;
    }
    if (!target) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Waiting for an agent session on this branch to apply fixes";
        });
        return;
    }
    if (!state.attempt)
        gather(state, summary, *target, context);
    else
        finish(*state.attempt, summary, *target, context);
}

} // namespace corvanta
