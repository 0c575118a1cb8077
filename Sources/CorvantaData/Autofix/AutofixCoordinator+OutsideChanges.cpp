/*
 * Keeps the loop in step with work that appears in the worktree, whether from the agent or from
 * someone else. While a round runs, completedResult checks the agent's report and asks
 * currentCommit which commit stands for it now; between rounds, reconcileIdleChanges looks for
 * changes nobody reported. Both lead to reconsiderChanges when the worktree holds other work, and
 * that puts the record back to its existing-work stage. Waiting states are only noted in the
 * record, so a later call can look again.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+CommitRequest.h"
#include "CorvantaData/Autofix/AutofixCoordinator+OutsideChanges.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"

#include <algorithm>

namespace corvanta {

std::optional<AutofixResult> completedResult(const AutofixAttempt& attempt,
                                             const AutofixDriver::Target& target,
                                             const AutofixContext& context) {
    const auto& driver = context.driver;
    auto result = driver.result(attempt);
    if (!result) {
        // The agent finished a turn but left its changes uncommitted.
        if (driver.isDirty(target) && attempt.hasObservedTurn == true)
            requestCommit(attempt, attempt.head, target, context);
        return std::nullopt;
    }
    // The result must name this round's id and starting head, and may list only threads the round
    // contained. An empty list fits.
    bool fits = result->attemptID == attempt.id && result->head == attempt.head &&
                std::ranges::all_of(result->addressedThreadIDs,
                                    [&](const std::string& id) { return attempt.threads.contains(id); });
    if (!fits) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.lastResult = "Autofix result does not match the worktree";
        });
        return std::nullopt;
    }
    // The agent reports the head it was asked to commit at: its result may predate the commit.
    if (attempt.commitRequestedHead == result->commit && driver.head(target) != result->commit) {
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Waiting for the agent\u2019s committed result";
        });
        return std::nullopt;
    }
    auto commit = currentCommit(result->commit, target, context);
    if (!commit)
        return std::nullopt;
    // Checked after currentCommit so that the request names the head the worktree has now, not the
    // one the agent reported.
    if (driver.isDirty(target)) {
        requestCommit(attempt, *commit, target, context);
        return std::nullopt;
    }
    result->commit = *commit;
    return result;
}

std::optional<std::string> currentCommit(const std::string& commit, const AutofixDriver::Target& target,
                                         const AutofixContext& context) {
    auto document = context.store.load();
    auto found = document.pullRequestAutomation.find(context.key);
    if (found == document.pullRequestAutomation.end())
        return std::nullopt;
    auto current = context.driver.head(target);
    if (!current) {
        noteRecord(context,
                   [](PullRequestAutomation& stored) { stored.pending = "Waiting for the local commit"; });
        return std::nullopt;
    }
    // If the reported commit A was amended to B with the same content, B is returned and the round
    // goes on with it.
    if (*current == commit || context.driver.sameTree(target, commit, *current))
        return current;
    reconsiderChanges(found->second, context);
    return std::nullopt;
}

bool reconcileIdleChanges(const PullRequestAutomation& state,
                          const std::optional<AutofixDriver::Target>& target, const std::string& head,
                          const AutofixContext& context) {
    if (state.attempt || state.isPreparingExistingWork() || !target)
        return false;
    bool dirty = context.driver.isDirty(*target);
    auto current = context.driver.head(*target);
    // Comes before the local-stage check, so uncommitted changes restart the loop in that stage
    // too.
    if (dirty) {
        reconsiderChanges(state, context);
        return true;
    }
    // The local stage deals with local commits itself.
    if (state.autofixLocalReviews && (!state.localRounds || !state.localRounds->isComplete))
        return false;
    if (!current || *current == head)
        return false;
    if (state.pushAutomatically)
        reconsiderChanges(state, context);
    else
        noteRecord(context, [](PullRequestAutomation& stored) {
            stored.pending = "Push committed fixes to continue the loop";
        });
    return true;
}

void reconsiderChanges(const PullRequestAutomation& state, const AutofixContext& context) {
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        bool retryWaiting = stored.failedPush && stored.failedPush->retryRequested;
        // Comparing the whole record drops the restart if anything was written since `state` was
        // read; a later call then decides on current data.
        if (stored != state || !(stored.isAutomatic || retryWaiting))
            return false;
        stored.attempt = std::nullopt;
        stored.failedPush = std::nullopt;
        if (stored.localRounds) {
            stored.localRounds->lastAttempt = std::nullopt;
            stored.localRounds->commit = std::nullopt;
        }
        stored.collection = std::nullopt;
        // A record waiting for a push retry was stopped when its push failed, so it has to be
        // switched on again. handledEvents is kept, which lets the existing-work stage recognise
        // what was already sent.
        stored.isAutomatic = true;
        stored.preparingExistingWork = true;
        stored.loopResult = std::nullopt;
        stored.pending = "Local changes detected; checking existing work before continuing";
        return true;
    });
}

} // namespace corvanta
