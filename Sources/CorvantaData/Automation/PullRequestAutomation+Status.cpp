/*
 * Derives the texts shown about a loop from the record's fields without changing them. loopStatus
 * gives the overall state, activityStatus the current step, and statusSummary joins the two.
 * stageSummary names the stage and round, and nextTrigger tells the user what the loop is waiting
 * for. Most are chains of early returns, so the order of the tests decides which text wins.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

#include <algorithm>
#include <fmt/format.h>

namespace corvanta {

std::string PullRequestAutomation::loopStatus() const {
    if (isLoopRunning())
        return "Running";
    if (loopResult)
        return std::string(rawValue(*loopResult));
    // Without a stored result, started rounds in either stage are the only sign that a loop has
    // run.
    if (roundsStarted > 0)
        return "Finished";
    if (localRounds && localRounds->started > 0)
        return "Finished";
    return "Not started";
}

std::string PullRequestAutomation::activityStatus() const {
    if (!pending.empty())
        return pending;
    if (collection && collection->isPending)
        return "Gathering local feedback";
    if (isAutomatic)
        return "Waiting for the next feedback refresh";
    return loopStatus();
}

std::string PullRequestAutomation::statusSummary() const {
    auto loop = loopStatus();
    auto activity = activityStatus();
    // activityStatus() falls back to loopStatus(), so an idle loop would otherwise read "Finished
    // · Finished".
    if (loop == activity)
        return loop;
    return loop + " · " + activity;
}

std::string PullRequestAutomation::stageSummary() const {
    using Kind = AutofixAttempt::Kind;
    bool local;
    if (isPreparingExistingWork()) {
        if (!attempt || attempt->sources == std::set<Kind>{Kind::existingWork})
            return "Existing work";
        local = false; // decided below from the round in flight
    } else {
        local = isLocalStage();
    }
    // The stage may already have moved on while a local round's work is still in flight, so the
    // attempt or failed push is asked instead. A pushed commit does not carry its sources; it
    // counts as local when only local rounds have started.
    if (!local) {
        local = (attempt && attempt->sources.contains(Kind::localReview)) ||
                (failedPush && failedPush->attempt.sources.contains(Kind::localReview)) ||
                (pushedCommit && roundsStarted == 0 && localRounds && localRounds->started > 0);
    }

    std::int64_t started = local ? (localRounds ? localRounds->started : 0) : roundsStarted;
    std::int64_t limit = local ? (localRounds ? localRounds->limit : 1) : roundLimit;
    bool betweenRounds = !attempt && !pushedCommit && !failedPush;
    // Between rounds the coming round is shown, held to the limit: 1 started of 3 gives "2/3", and
    // 3 of 3 stays "3/3". During a round the started count itself is shown, raised to at least 1.
    // The limit appears as stored, not clamped.
    std::int64_t round = betweenRounds ? std::min(limit, started + 1) : std::max<std::int64_t>(started, 1);
    return fmt::format("{} round {}/{}", local ? "Local" : "GitHub", round, limit);
}

// The first matching case wins. A failed push and a pushed commit are tested before isAutomatic,
// because they can remain after automatic running has ended and still need their own advice.
std::string PullRequestAutomation::nextTrigger() const {
    if (failedPush)
        return "Choose Push to retry signing and pushing the committed fixes through Corvanta.";
    if (collection && collection->isPending && !isAutomatic)
        return "Inspect the review, then Copy all or Start loop.";
    if (pushedCommit)
        return "GitHub must confirm the pushed commit before gathering more feedback.";
    if (!isAutomatic)
        return "Review gathers local findings. Copy all copies ready feedback. Start loop begins automatic "
               "fixes.";
    // A local worktree's record gets the sentence without " or push".
    if (attempt)
        return std::string("The agent must finish with a matching committed result before another round") +
               (localWorktreePath ? "." : " or push.");
    if (isPreparingExistingWork())
        return "Address existing feedback and finish local changes before requesting fresh reviews.";
    if (!isLocalStage()) {
        std::string text =
            "This branch’s existing agent applies fixes, even with Local AI off, once the pushed "
            "head matches";
        // Conditions are added only for the selected sources, so with neither CI nor bots the text
        // asks just for a matching head and an idle agent.
        if (autofixCI)
            text += ", all required CI jobs finish";
        if (autofixBots())
            text += ", the requested reviewer finishes";
        return text + " and the agent is idle.";
    }
    std::string text = "Current local findings trigger a fix once this branch’s fixing agent is idle.";
    if (!localWorktreePath)
        text += " GitHub work waits.";
    return text;
}

} // namespace corvanta
