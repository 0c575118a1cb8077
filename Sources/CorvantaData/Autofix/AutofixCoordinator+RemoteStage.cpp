/*
 * Decides how the GitHub stage ends. finishRemoteStage rereads the summary, waits for
 * feedbackReady, and collects what is still open on the head. It then either hands over to send
 * for a commit-only prompt or stores a verdict, which also switches the loop off. An early return
 * leaves the loop on, so a later pass can try again.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+RemoteStage.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Send.h"

#include <algorithm>

namespace corvanta {

namespace {

struct Verdict {
    FeedbackLoopResult result;
    std::string message;
};

// Checks that are not known yet count as not passed, but a known empty list passes. For example,
// SUCCESS with SKIPPED passes, and one FAILURE beside them does not.
bool ciPassed(const PullRequestAutomation& state, const PullRequestSummary& summary) {
    if (!state.autofixCI)
        return true;
    if (!summary.autofixChecks)
        return false;
    return std::ranges::all_of(summary.autofixChecks->results, [](const AutofixCheck& check) {
        return check.conclusion == "SUCCESS" || check.conclusion == "NEUTRAL" ||
               check.conclusion == "SKIPPED";
    });
}

// Open feedback is judged before CI, so its message wins when both fail. The stage counts as
// finished only with no open feedback and CI passed or not selected.
Verdict verdict(const PullRequestAutomation& state, const PullRequestSummary& summary, bool feedbackOpen) {
    if (feedbackOpen)
        return state.canStartRound()
                   ? Verdict{FeedbackLoopResult::failed,
                             "Still failing: selected feedback was already attempted; inspect the fixes"}
                   : Verdict{FeedbackLoopResult::failed,
                             "Still failing: the GitHub round limit was reached with unresolved feedback"};
    if (!ciPassed(state, summary))
        return {FeedbackLoopResult::failed, "Still failing: required CI did not pass"};
    return {FeedbackLoopResult::finished, "Success: selected feedback is clear"};
}

} // namespace

void finishRemoteStage(const PullRequestAutomation& state, const PullRequestSummary& summary,
                       const std::string& head, const std::optional<AutofixDriver::Target>& target,
                       const AutofixContext& context) {
    const auto& driver = context.driver;
    auto fresh = driver.summary(state, true);
    if (!fresh || (!state.localWorktreePath && fresh->url != state.url) || fresh->state != "OPEN" ||
        fresh->headCommit != summary.headCommit || fresh->headBranch != summary.headBranch)
        return;
    if (!feedbackReady(state.stageSelection(), *fresh, target, context, true))
        return;
    // What is still open on this head, including feedback earlier rounds already handed over.
    auto everything = state.stageSelection();
    everything.handledEvents.clear();
    auto open = candidate(everything, *fresh, head, true, driver);
    // The "commit:" event, stored by claim, limits this request to one for each head. Once it is
    // there, the same open feedback leads to a failed verdict instead of another prompt.
    if (open && target && state.canStartRound() && !state.handledEvents.contains("commit:" + head) &&
        driver.isDirty(*target)) {
        send(*open, *fresh, head, *target, context, true);
        return;
    }
    // Collecting feedback takes time, so the head is read once more; a verdict on a replaced head
    // would be wrong.
    auto last = driver.summary(state, true);
    if ((last ? last->headCommit : std::nullopt) != fresh->headCommit)
        return;
    auto outcome = verdict(state, *fresh, open.has_value());
    auto selected = state.selectedSources();
    noteRecord(context, [&](PullRequestAutomation& stored) {
        // A round started or a source switched since the caller's reading makes this verdict void.
        if (!stored.isAutomatic || stored.attempt || stored.selectedSources() != selected)
            return;
        stored.pending.clear();
        stored.isAutomatic = false;
        stored.loopResult = outcome.result;
        stored.lastResult = outcome.message;
    });
}

} // namespace corvanta
