/*
 * Closes a round once its agent has stopped working, and decides what becomes of the result.
 * finish() waits for a completed result and then sends it to the local stage, to a push, or to an
 * end without fixes. finishLocal() notes the round's commit and either lets another round start or
 * calls finishLocalStage(), which marks the stage complete and pushes the last commit or stops.
 * The steps share the stored record, so it is read again after changes and attempt IDs are
 * compared before it is relied on.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Push.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Stages.h"

#include <algorithm>

namespace corvanta {

namespace {

using Kind = AutofixAttempt::Kind;

// True only when existing work is the sole source; combined with checks, for instance, it is
// false.
bool onlyExistingWork(const AutofixAttempt& attempt) {
    return attempt.sources == std::set<Kind>{Kind::existingWork};
}

// The session is the round's own agent: same pane, same worktree and branch, still running.
bool isRoundsAgent(const AutofixAttempt& attempt, const AutofixDriver::Target& target) {
    const auto& session = target.session;
    return session.name == attempt.sessionName && session.paneID && *session.paneID == attempt.paneID &&
           target.worktree.path == attempt.worktreePath && target.worktree.branch == attempt.branch &&
           session.status == SessionStatus::running;
}

std::optional<PullRequestAutomation> storedRecord(const AutofixContext& context) {
    auto document = context.store.snapshot();
    auto found = document->pullRequestAutomation.find(context.key);
    if (found == document->pullRequestAutomation.end())
        return std::nullopt;
    return found->second;
}

} // namespace

void finish(const AutofixAttempt& attempt, const PullRequestSummary& summary,
            const AutofixDriver::Target& target, const AutofixContext& context) {
    if (!isRoundsAgent(attempt, target))
        return;
    const auto activity = target.session.activity;
    // Written once per attempt: later calls see the flag in their copy and skip the store change.
    // A working agent then leaves at the next test.
    if (activity == AgentActivity::working && !attempt.hasObservedTurn.value_or(false)) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            if (stored.attempt)
                stored.attempt->hasObservedTurn = true;
        });
    }
    if (activity != AgentActivity::done && activity != AgentActivity::idle)
        return;
    // Without a result the round stays open, and a later call can try again.
    auto result = completedResult(attempt, target, context);
    if (!result)
        return;
    if (!ready(target, result->commit, context))
        return;
    // This copy must be taken before the change below clears `preparingExistingWork`, because the
    // choice of the local branch still asks for the earlier value.
    auto record = storedRecord(context);
    if (!record || !record->attempt || record->attempt->id != attempt.id)
        return;
    changeRecord(context, [](PullRequestAutomation& stored, const AppMetadata&) {
        stored.preparingExistingWork = false;
        return true;
    });
    if (record->isLocalStage() &&
        (attempt.sources.contains(Kind::localReview) || record->isPreparingExistingWork())) {
        finishLocal(attempt, *result, summary, target, context);
        return;
    }
    // An unchanged commit means that the agent added nothing. A round of existing work alone goes
    // on regardless, since its commits may predate the round.
    if (result->commit == attempt.head && !onlyExistingWork(attempt)) {
        complete(context.key, "Autofix finished without committed fixes", context.store, std::nullopt,
                 std::nullopt);
        return;
    }
    markAddressed(attempt, *result, context);
    push(attempt, *result, summary, target, context);
}

void finishLocal(const AutofixAttempt& attempt, const AutofixResult& result,
                 const PullRequestSummary& summary, const AutofixDriver::Target& target,
                 const AutofixContext& context) {
    const bool committed = result.commit != attempt.head;
    // An existing-work round is noted even when its commit equals the attempt's head; other rounds
    // need a new commit.
    if (committed || onlyExistingWork(attempt)) {
        markAddressed(attempt, result, context);
        changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
            if (!stored.attempt || stored.attempt->id != attempt.id)
                return false;
            LocalAutofixRounds fresh;
            // Applies only when no local rounds are stored yet: the round now ending counts as at
            // least one, so 0 becomes 1 and 3 stays 3.
            fresh.started = std::max<std::int64_t>(1, stored.roundsStarted);
            auto rounds = stored.localRounds.value_or(fresh);
            // finishLocalStage() restores this attempt and pushes from this commit, so both must
            // be stored before it runs.
            rounds.lastAttempt = attempt;
            rounds.commit = result.commit;
            stored.localRounds = rounds;
            return true;
        });
    }
    // Read again so that canStartRound() sees the rounds just stored.
    auto record = storedRecord(context);
    if (!record)
        return;
    // A local review round that committed nothing closes the stage even when further rounds are
    // allowed.
    if (record->canStartRound() && (committed || !attempt.sources.contains(Kind::localReview))) {
        complete(context.key, "Local fix committed; reviewing again", context.store, std::nullopt,
                 std::nullopt);
        return;
    }
    finishLocalStage(summary, target, context);
}

void finishLocalStage(const PullRequestSummary& summary, const AutofixDriver::Target& target,
                      const AutofixContext& context) {
    std::optional<PullRequestAutomation> updated;
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata& document) {
        if (!stored.isAutomatic || !stored.isLocalStage())
            return false;
        // Another record with an attempt in the same worktree blocks the closing; `updated` then
        // stays empty and nothing further happens.
        for (const auto& [key, other] : document.pullRequestAutomation)
            if (key != context.key && other.attempt && other.attempt->worktreePath == target.worktree.path)
                return false;
        // No local round ran: the stage closes as one round of none started.
        auto rounds = stored.localRounds.value_or(LocalAutofixRounds{});
        rounds.isComplete = true;
        stored.localRounds = rounds;
        // Brings back the attempt of the last noted round for the push below; it is empty when no
        // round was noted.
        stored.attempt = rounds.lastAttempt;
        updated = stored;
        return true;
    });
    if (!updated)
        return;
    // A record with a local worktree ends here: automation is switched off and nothing is pushed.
    if (updated->localWorktreePath) {
        changeRecord(context, [](PullRequestAutomation& stored, const AppMetadata&) {
            stored.isAutomatic = false;
            return true;
        });
        complete(context.key, "Local review and fixes complete", context.store, std::nullopt, std::nullopt);
        return;
    }
    if (updated->attempt && updated->localRounds->commit) {
        auto commit = currentCommit(*updated->localRounds->commit, target, context);
        if (!commit)
            return;
        if (!ready(target, *commit, context))
            return;
        const auto& attempt = *updated->attempt;
        // The result is rebuilt from the stored attempt, with the commit just confirmed in place
        // of a fresh agent result.
        push(attempt, AutofixResult{attempt.id, attempt.head, *commit, {}}, summary, target, context);
        return;
    }
    // Reached when no local round left a commit, so there is nothing to push.
    complete(context.key, "Local stage complete", context.store, std::nullopt, std::nullopt);
}

} // namespace corvanta
