/*
 * Moves the loop through its stages and decides whether another round may start. Local review
 * rounds come first when selected, and the remote sources take over once localRounds is marked
 * complete. Each stage has its own counter and limit: countRound raises the counters,
 * canStartRound checks them and startLoop sets them back to zero.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"

namespace corvanta {

namespace {

LocalAutofixRounds freshRounds(std::int64_t limit) {
    LocalAutofixRounds rounds;
    rounds.limit = limit;
    return rounds;
}

} // namespace

// A pushed commit keeps the loop running even with isAutomatic off, except after a stop, since
// stopLoop() leaves pushedCommit in place. A failed push counts only once its retry has been
// requested.
bool PullRequestAutomation::isLoopRunning() const {
    return isAutomatic || attempt || (pushedCommit && loopResult != FeedbackLoopResult::stopped) ||
           (failedPush && failedPush->retryRequested);
}

bool PullRequestAutomation::isLocalStage() const {
    return autofixLocalReviews && (!localRounds || !localRounds->isComplete);
}

bool PullRequestAutomation::isPreparingExistingWork() const {
    return preparingExistingWork.value_or(false);
}

std::int64_t PullRequestAutomation::localRoundLimit() const {
    return localRounds ? localRounds->limit : 1;
}

void PullRequestAutomation::setLocalRoundLimit(std::int64_t limit) {
    if (!localRounds)
        localRounds = freshRounds(1);
    localRounds->limit = limit;
}

std::int64_t PullRequestAutomation::localRoundsStarted() const {
    return localRounds ? localRounds->started : 0;
}

void PullRequestAutomation::startLoop() {
    failedPush.reset();
    activityLog = std::vector<FeedbackActivity>{};
    collection.reset();
    repeatLocalReview = false;
    preparingExistingWork = true;
    // Progress starts over but the user's chosen limit is carried across, so a limit of 3 with 2
    // rounds started becomes 3 with 0.
    localRounds = freshRounds(localRounds ? localRounds->limit : 1);
    roundsStarted = 0;
    isAutomatic = true;
    loopResult.reset();
    lastResult.clear();
    pending = "Starting feedback loop";
}

void PullRequestAutomation::stopLoop() {
    preparingExistingWork.reset();
    failedPush.reset();
    activityLog = std::vector<FeedbackActivity>{};
    isAutomatic = false;
    attempt.reset();
    pending.clear();
    // This result makes isLoopRunning() ignore a commit that is still awaiting confirmation, while
    // needsRefresh() goes on reporting it.
    loopResult = FeedbackLoopResult::stopped;
}

void PullRequestAutomation::countRound(const AutofixAttempt& started) {
    using Kind = AutofixAttempt::Kind;
    // A round that only asks the agent to commit finished work is no new round.
    if (started.commitRequestedHead)
        return;
    if (started.sources.contains(Kind::localReview)) {
        if (!localRounds)
            localRounds = freshRounds(1);
        localRounds->started += 1;
    }
    // One attempt can count in both stages: localReview with checks raises both counters, while
    // existingWork alone raises neither.
    auto remote = started.sources;
    remote.erase(Kind::localReview);
    remote.erase(Kind::existingWork);
    if (!remote.empty())
        roundsStarted += 1;
}

// Works on a copy, so the stored choices survive while the sources of the other stage are masked.
// Calling selectedSources() on the copy then yields just the current stage's kinds.
PullRequestAutomation PullRequestAutomation::stageSelection() const {
    PullRequestAutomation copy = *this;
    if (isLocalStage()) {
        copy.autofixCI = false;
        copy.autofixReviews = false;
        copy.setAutofixBots(false);
    } else {
        copy.autofixLocalReviews = false;
    }
    return copy;
}

std::set<AutofixAttempt::Kind> PullRequestAutomation::selectedSources() const {
    using Kind = AutofixAttempt::Kind;
    std::set<Kind> sources;
    if (autofixCI)
        sources.insert(Kind::checks);
    if (autofixReviews)
        sources.insert(Kind::reviews);
    if (autofixLocalReviews)
        sources.insert(Kind::localReview);
    // Bot fixing is a single choice, so it selects all three kinds whichever bot is preferred.
    if (autofixBots())
        sources.insert({Kind::copilot, Kind::codeRabbit, Kind::githubReview});
    return sources;
}

bool PullRequestAutomation::hasRemoteSources() const {
    return autofixCI || autofixReviews || autofixBots();
}

bool PullRequestAutomation::canStartRound() const {
    if (!isAutomatic)
        return false;
    // Limits are clamped at this point, not when stored: a stored 5 allows 3 rounds and a stored 0
    // allows 1. Missing localRounds means that no local round has started.
    if (isLocalStage())
        return !localRounds || localRounds->started < roundLimits.clamped(localRounds->limit);
    if (!hasRemoteSources())
        return false;
    return roundsStarted < roundLimits.clamped(roundLimit);
}

bool PullRequestAutomation::needsRefresh() const {
    return isAutomatic || !resolutions.empty() || attempt || pushedCommit || failedPush;
}

void PullRequestAutomation::retryPush() {
    if (!failedPush || failedPush->retryRequested)
        return;
    // Only marks the request and does no pushing itself. The mark makes isLoopRunning() true, and
    // the guard above makes a second call do nothing.
    failedPush->retryRequested = true;
    pending = "Preparing to retry the push through Corvanta";
}

} // namespace corvanta
