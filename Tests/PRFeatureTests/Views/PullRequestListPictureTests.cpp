/*
 * Draws the pull request list and its header rows into windows of fixed size and passes them to
 * snapshot, once in the light and once in the dark palette. Frame holds the window and takes over
 * the views added to it, while the page index stays in a local variable that the view reaches
 * through a getter and a setter. Such a variable therefore has to be declared before its Frame, so
 * that it is destroyed after the view. The tests state no expectations of their own; their result
 * is the pictures.
 */
#include "PRFeature/Views/PullRequestHeaderRow.h"
#include "PRFeature/Views/PullRequestListView.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// One pull request in each state the row tells apart, with each kind of checks badge and status badge.
std::vector<PullRequestSummary> everyState() {
    // The order and the numbers matter: the header picture takes the first entry and the second,
    // the draft, by position, and inputs gives a deeper stack to number 101.
    auto open = pullRequest(101, "Teach the parser about tabs");
    open.checks = "SUCCESS";
    open.reviewDecision = "APPROVED";
    open.mergeable = "MERGEABLE";
    auto draft = pullRequest(102, "Draft: reflow pasted paragraphs");
    draft.isDraft = true;
    draft.checks = "PENDING";
    draft.reviewDecision = "REVIEW_REQUIRED";
    draft.author = "coderabbitai[bot]";
    auto queued = pullRequest(103, "Queue the release notes");
    queued.isQueued = true;
    queued.hasAutomerge = true;
    queued.checks = "SUCCESS";
    // Optional failures beside a SUCCESS word, so the picture covers checks that pass while some
    // optional ones fail.
    queued.optionalFailures = 2;
    queued.mergeable = "CONFLICTING";
    queued.headBranch = "a-very-long-branch-name/that-the-caption-line-has-to-cut-in-the-middle-to-fit";
    auto merged = pullRequest(104, "Merged: keep the sidebar's scroll position");
    merged.state = "MERGED";
    merged.checks = "SUCCESS";
    merged.author = "dependabot[bot]";
    auto closed = pullRequest(105, "Closed: a <b>title</b> with markup that stays as written");
    closed.state = "CLOSED";
    closed.checks = "FAILURE";
    closed.reviewDecision = "CHANGES_REQUESTED";
    // Clears the author, so the caption is drawn without an author text.
    closed.author = std::nullopt;
    return {open, draft, queued, merged, closed};
}

// A window holding a view at a width, in the light or the dark appearance.
struct Frame {
    QWidget window;
    explicit Frame(bool dark) {
        if (dark)
            window.setPalette(darkPalette());
        window.setAutoFillBackground(true);
        // A layout constructed with a widget installs itself there, which is why the next line can
        // reach it through the window. Zero margins give the views the full width of the picture.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // Adding a view makes the window its parent, so callers create views with new and never delete
    // them.
    void add(QWidget* view) { window.layout()->addWidget(view); }
    // Here the flag only picks the suffix of the picture's name. The palette was set in the
    // constructor, so both calls need the same value.
    void shoot(int width, int height, const char* name, bool dark) {
        layOut(window, width, height);
        QCoreApplication::processEvents();
        snapshot(window, QString::fromLatin1(name) + (dark ? QStringLiteral("-dark") : QString()));
    }
};

// The two page functions keep a reference to the caller's variable, which must outlive the view
// that receives these inputs.
PullRequestListView::Inputs inputs(std::vector<PullRequestSummary> summaries, std::int64_t& page,
                                   bool isLoading, bool hasMore) {
    PullRequestListView::Inputs made;
    made.summaries = std::move(summaries);
    made.isLoading = isLoading;
    made.hasMore = hasMore;
    // Exactly one row of everyState, number 101, is part of a stack; the rest have a depth of 1.
    made.stackDepth = [](const PullRequestSummary& summary) { return summary.number == 101 ? 2 : 1; };
    made.onSelect = [](const PullRequestSummary&) {};
    made.page = {[&page] { return page; }, [&page](std::int64_t value) { page = value; }};
    return made;
}

} // namespace

TEST(PullRequestListPictures, EveryStateLoadingEmptyAndSecondPage) {
    PullRequestViewsRig rig;
    for (bool dark : {false, true}) {
        {
            std::int64_t page = 0;
            Frame frame(dark);
            frame.add(new PullRequestListView(inputs(everyState(), page, false, false), rig.environment()));
            // Five summaries at 47 each plus 20 make a picture 255 high.
            frame.shoot(640, 5 * 47 + 20, "pr-list-states", dark);
        }
        {
            std::int64_t page = 0;
            Frame frame(dark);
            frame.add(new PullRequestListView(inputs({}, page, true, false), rig.environment()));
            frame.shoot(640, 200, "pr-list-loading", dark);
        }
        {
            std::int64_t page = 0;
            Frame frame(dark);
            frame.add(new PullRequestListView(inputs({}, page, false, false), rig.environment()));
            frame.shoot(640, 200, "pr-list-empty", dark);
        }
        {
            std::vector<PullRequestSummary> many;
            for (int number = 1; number <= 28; ++number)
                many.push_back(pullRequest(number, "Pull request " + std::to_string(number)));
            // Pages count from zero and hold 25, so page 1 of 28 pull requests starts at number 26
            // and shows three rows, hence the 3 in the height below.
            std::int64_t page = 1;
            Frame frame(dark);
            frame.add(new PullRequestListView(inputs(many, page, false, false), rig.environment()));
            frame.shoot(640, 3 * 47 + 40, "pr-list-second-page", dark);
        }
    }
}

// Stacks three header rows in one window: a pane header with back and edit actions, a list row
// without any action, and a pane header with a chosen review bot. Shifted columns between them
// show up directly in the picture.
TEST(PullRequestListPictures, PaneHeaderAboveAListRow) {
    PullRequestViewsRig rig;
    for (bool dark : {false, true}) {
        Frame frame(dark);
        // The first two rows share this summary, so they differ only in the inputs they are given.
        auto summary = everyState().front();
        PullRequestHeaderRow::Inputs pane;
        pane.summary = summary;
        pane.onBack = [] {};
        pane.onEdit = [] {};
        // The coroutine captures nothing, so it does not depend on the lambda object once it has
        // been called.
        pane.onAskBot = [](ReviewBot) -> QCoro::Task<bool> { co_return true; };
        pane.requestableBots = {ReviewBot::copilot};
        frame.add(new PullRequestHeaderRow(std::move(pane), rig.environment()));
        PullRequestHeaderRow::Inputs listRow;
        listRow.summary = summary;
        listRow.requestableBots = {ReviewBot::copilot, ReviewBot::codeRabbit};
        frame.add(new PullRequestHeaderRow(std::move(listRow), rig.environment()));
        PullRequestHeaderRow::Inputs chosen;
        // The draft is copied out of a temporary list, which is gone at the end of this statement.
        chosen.summary = everyState()[1];
        chosen.onBack = [] {};
        chosen.onAskBot = [](ReviewBot) -> QCoro::Task<bool> { co_return true; };
        chosen.reviewBot = ReviewBot::codeRabbit;
        chosen.requestableBots = {ReviewBot::codeRabbit};
        frame.add(new PullRequestHeaderRow(std::move(chosen), rig.environment()));
        frame.shoot(640, 3 * 46, "pr-header-rows", dark);
    }
}
