/*
 * Renders sheets of footers in a range of model states, for a person to look at. Each state is a
 * caption, the worktree's counts and a function that sets up the model; shootFooters runs that
 * function before it builds the footer, and goes through the whole list once per theme. The run
 * itself only checks that each footer has some height and some drawing in it, so a wrong title
 * shows up in the picture and not as a failure.
 */
#include "CorvantaUITests/Support/Snapshot.h"
#include "PRFeatureTests/Views/PullRequestFooterRig.h"

#include <QLabel>
#include <QVBoxLayout>
#include <functional>

namespace corvanta::testing {
namespace {

using RebaseNeed = PullRequestsModel::RebaseNeed;

using Shown = FooterState;

// A pull request that is ready to merge; the merge states below each start from it and change at
// most one field.
PullRequestSummary openOne() {
    auto summary = listed(7);
    summary.mergeable = "MERGEABLE";
    summary.checks = "SUCCESS";
    summary.reviewDecision = "APPROVED";
    summary.unresolvedComments = 2;
    return summary;
}

// Builds an arranging function for a state with a pull request selected. `change` and `mergeQueue`
// are captured by value because the result is stored in the state list and runs after this call
// has returned. The edited summary goes into both the list and the selection, so the two agree.
std::function<void(PullRequestsModel&)> selecting(std::function<void(PullRequestSummary&)> change,
                                                  bool mergeQueue = false) {
    return [change, mergeQueue](PullRequestsModel& model) {
        auto summary = openOne();
        change(summary);
        model.setHasMergeQueue(mergeQueue);
        model.setHasLoaded(true);
        model.setSummaries({summary});
        model.setSelected(summary);
    };
}

void shoot(const std::vector<Shown>& states, const char* name) {
    shootFooters(states, 760, false, QString::fromLatin1(name));
}

TEST(PullRequestFooterPictures, BranchComposerAndEditingStates) {
    shoot(
        {
            {"No pull request: Draft and Open", 0, 0,
             [](PullRequestsModel& m) {
                 // The loaded flag and a title are both needed for live buttons: the next state
                 // leaves the title out and its Draft and Open are dimmed.
                 m.setHasLoaded(true);
                 m.setPrTitle("Teach the parser about tabs");
             }},
            {"No pull request, title empty: Draft and Open dimmed", 0, 0,
             [](PullRequestsModel& m) { m.setHasLoaded(true); }},
            {"Behind origin with unpushed commits", 2, 3,
             [](PullRequestsModel& m) {
                 m.setTipSignature(PullRequestsModel::TipSignature::signed_);
                 m.setRebaseNeed(RebaseNeed::rebase);
                 m.setCommitsAboveBase(2);
             }},
            {"Stack needing a restack", 0, 3,
             [](PullRequestsModel& m) {
                 m.setStacking(stackOf({"lower", "feature"}, true, {"lower", "feature"}));
             }},
            {"Stack needing a push: Restack beside Push stack", 0, 0,
             [](PullRequestsModel& m) {
                 m.setStacking(stackOf({"lower", "feature"}, false, {"feature"}));
             }},
            {"Editing: Cancel and Save", 0, 0,
             [](PullRequestsModel& m) {
                 // `selecting` only returns a function, so it is called on the spot. The editing
                 // number has to match the selected pull request, which is 7.
                 selecting([](PullRequestSummary&) {})(m);
                 m.setEditingNumber(7);
                 m.setPrTitle("A better title");
             }},
            {"With a status line", 0, 0,
             [](PullRequestsModel& m) { m.setStatus("Not pushed: the default branch is guarded."); }},
        },
        "pr-footer-states");
}

TEST(PullRequestFooterPictures, MergeButtonStates) {
    shoot(
        {
            {"Merge", 0, 0, selecting([](PullRequestSummary&) {})},
            {"Queue", 0, 0, selecting([](PullRequestSummary&) {}, true)},
            {"Queued", 0, 0, selecting([](PullRequestSummary& s) { s.isQueued = true; })},
            {"Automerge on", 0, 0, selecting([](PullRequestSummary& s) { s.hasAutomerge = true; })},
            {"Checks pending: Automerge", 0, 0,
             selecting([](PullRequestSummary& s) { s.checks = "PENDING"; })},
            {"Draft: Ready", 0, 0, selecting([](PullRequestSummary& s) { s.isDraft = true; })},
            {"Stacked: Waiting", 0, 0,
             [](PullRequestsModel& m) {
                 // Selection first, then a stack with nothing to restack or push, so pending
                 // checks and the stack are what set this state apart.
                 selecting([](PullRequestSummary& s) { s.checks = "PENDING"; })(m);
                 m.setStacking(stackOf({"lower", "feature"}, false, {}));
             }},
        },
        "pr-footer-merge");
}

} // namespace
} // namespace corvanta::testing
