// The footer in the utility pane's default width: every control keeps its whole title, on a second
// row where one row does not hold them, and a wide pane still shows one row.

#include "CorvantaUITests/Support/Snapshot.h"
#include "PRFeatureTests/Views/PullRequestFooterRig.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>

namespace corvanta::testing {
namespace {

using RebaseNeed = PullRequestsModel::RebaseNeed;
using Arrange = std::function<void(PullRequestsModel&)>;

// Both the fit checks and the pictures use this width, and the wrapping test expects two rows here
// against one row at 1200.
constexpr int paneWidth = 480;

// Twelve unresolved comments and three failing links give the buttons that carry a count something
// to count.
PullRequestSummary failingOne() {
    auto summary = listed(7);
    summary.mergeable = "MERGEABLE";
    summary.checks = "FAILURE";
    summary.reviewDecision = "CHANGES_REQUESTED";
    summary.unresolvedComments = 12;
    summary.failingCheckLinks = {"https://github.com/acme/widgets/actions/runs/1/job/2",
                                 "https://github.com/acme/widgets/actions/runs/1/job/3",
                                 "https://github.com/acme/widgets/actions/runs/1/job/4"};
    return summary;
}

// Builds the summary twice, so the listed and the selected pull request are separate but equal
// values.
void selectFailing(PullRequestsModel& model) {
    model.setHasLoaded(true);
    model.setSummaries({failingOne()});
    model.setSelected(failingOne());
}

using State = FooterState;

// The fullest footers: branch actions with counts, both copy buttons with counts, a status line and
// the trailing buttons.
const std::vector<State>& fullestStates() {
    // Built on the first call and kept until the program ends, so a test may hold a reference to
    // one state throughout. The functions capture nothing and can be run on a fresh model as often
    // as needed.
    static const std::vector<State> states{
        {"open pull request, failing checks, behind and unpushed", 2, 12,
         [](PullRequestsModel& m) {
             m.setTipSignature(PullRequestsModel::TipSignature::signed_);
             m.setRebaseNeed(RebaseNeed::rebase);
             m.setCommitsAboveBase(23);
             selectFailing(m);
             m.setStatus("Not pushed: the default branch is guarded.");
         }},
        {"stacked, needing a restack, with failing checks", 0, 12,
         [](PullRequestsModel& m) {
             // The stack contains "feature", the same branch name the tests pass to the rig when
             // they make the tab.
             m.setStacking(stackOf({"lower", "feature"}, true, {"lower", "feature"}));
             selectFailing(m);
         }},
        {"editing a pull request with failing checks", 0, 3,
         [](PullRequestsModel& m) {
             selectFailing(m);
             // The same number that failingOne gives its pull request, so the edit concerns the
             // selected one.
             m.setEditingNumber(7);
             m.setPrTitle("A better title");
             m.setStatus("Saving the title and body");
         }},
        {"composer on a branch behind and unpushed", 2, 12,
         [](PullRequestsModel& m) {
             m.setTipSignature(PullRequestsModel::TipSignature::signed_);
             m.setRebaseNeed(RebaseNeed::rebase);
             m.setCommitsAboveBase(23);
             // Loaded, but with nothing listed or selected; the other three states select a pull
             // request.
             m.setHasLoaded(true);
             m.setPrTitle("Teach the parser about tabs");
         }},
    };
    return states;
}

// Asks for visibility relative to the footer, so the answer does not depend on the footer being on
// screen. The order is that of the child tree and not left to right, so callers must not treat
// neighbours in the list as neighbours in the bar.
std::vector<QPushButton*> shownButtons(const PullRequestFooterView& footer) {
    std::vector<QPushButton*> shown;
    for (auto* button : footer.findChildren<QPushButton*>())
        if (button->isVisibleTo(&footer))
            shown.push_back(button);
    return shown;
}

// Lays out a new footer for each state at 480 and then measures the shown buttons: wide enough,
// inside the footer and clear of one another.
TEST(PullRequestFooterWidth, EveryControlKeepsItsWholeTitleInTheDefaultPaneWidth) {
    PullRequestFooterRig rig;
    for (const auto& state : fullestStates()) {
        SCOPED_TRACE(state.caption);
        auto model =
            rig.tab("feature", "main", {rig.countedItem(state.aheadOfUpstream, state.behindDefault)});
        state.arrange(*model);
        auto footer = rig.footer(model);
        // A footer that cannot shrink to the pane would make the measurements below meaningless,
        // so the test stops here.
        ASSERT_LE(footer->minimumSizeHint().width(), paneWidth);
        // The height has to come from the width: with the height of a single row, a second row
        // would fall outside the footer's rectangle and fail the containment check.
        footer->resize(paneWidth, footer->heightForWidth(paneWidth));
        footer->show();
        // Qt delivers layout requests as posted events, so geometry read before they run could be
        // out of date.
        QCoreApplication::processEvents();

        auto buttons = shownButtons(*footer);
        // Keeps the loop below from passing because it found nothing to measure. Four is a floor,
        // not the expected count.
        ASSERT_GE(buttons.size(), 4u);
        for (auto* button : buttons) {
            SCOPED_TRACE(titleOf(button).toStdString());
            // A button's own position is relative to its parent, which may be a nested container;
            // mapping brings all frames into the footer's coordinates.
            QRect frame(button->mapTo(footer.get(), QPoint(0, 0)), button->size());
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << "squeezed below its title";
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_TRUE(footer->rect().contains(frame)) << "outside the footer";
            for (auto* label : button->findChildren<QLabel*>()) {
                if (label->isVisibleTo(button) && !label->text().isEmpty()) {
                    EXPECT_GE(label->width(), label->sizeHint().width()) << "title cut";
                }
            }
            // QRect counts whole pixels: a button at x 0 with width 100 covers 0 to 99, so one
            // starting at 100 passes and one starting at 99 overlaps.
            for (auto* other : buttons) {
                if (other != button) {
                    EXPECT_FALSE(
                        frame.intersects(QRect(other->mapTo(footer.get(), QPoint(0, 0)), other->size())))
                        << "overlaps " << titleOf(other).toStdString();
                }
            }
        }
        // Two of the four states set no status, so there may be no status text to measure.
        if (auto* status = footer->statusText()) {
            EXPECT_TRUE(
                footer->rect().contains(QRect(status->mapTo(footer.get(), QPoint(0, 0)), status->size())));
        }
    }
}

TEST(PullRequestFooterWidth, AWidePaneKeepsOneRowAndANarrowOneWrapsWholeGroups) {
    PullRequestFooterRig rig;
    const auto& state = fullestStates().front();
    auto model = rig.tab("feature", "main", {rig.countedItem(state.aheadOfUpstream, state.behindDefault)});
    state.arrange(*model);
    auto footer = rig.footer(model);
    footer->show();
    // Counts rows by the vertical middles of the buttons, since buttons of different heights in
    // one row have different tops. The footer keeps the last width asked for.
    auto rowsAt = [&](int width) {
        footer->resize(width, footer->heightForWidth(width));
        QCoreApplication::processEvents();
        // Buttons whose middles lie within a few points of each other share a row.
        std::vector<int> rows;
        for (auto* button : shownButtons(*footer)) {
            const int middle = button->mapTo(footer.get(), button->rect().center()).y();
            // A middle is compared with the first one found in a row: 20, 22 and 56 give two rows,
            // and 25 would open a new row beside 20, being 5 away.
            if (std::none_of(rows.begin(), rows.end(), [&](int row) { return std::abs(row - middle) <= 4; }))
                rows.push_back(middle);
        }
        return rows.size();
    };
    auto at = [&](QPushButton* button) { return button->mapTo(footer.get(), QPoint(0, 0)); };
    EXPECT_EQ(rowsAt(1200), 1u);
    // Has to be the last call before the positions are read, because those checks look at the
    // layout it leaves behind.
    EXPECT_EQ(rowsAt(paneWidth), 2u);
    // The branch actions stay together, before the copy buttons.
    using Control = PullRequestFooterView::Control;
    auto* rebase = footer->control(Control::rebase);
    auto* push = footer->control(Control::push);
    ASSERT_TRUE(rebase && push);
    EXPECT_EQ(at(rebase).y(), at(push).y());
    EXPECT_LT(at(rebase).x(), at(push).x());
    // The reported height has to grow with the second row, or a parent that relies on it would
    // leave that row no room.
    EXPECT_GT(footer->heightForWidth(paneWidth), footer->heightForWidth(1200));
}

// Only the trailing group takes the rest of the bar; buttons before it keep their own widths, also
// while nothing trails them.
TEST(PullRequestFooterWidth, ButtonsBeforeTheTrailingGroupKeepTheirWidths) {
    const std::vector<State> states{
        {"branch actions alone", 2, 3,
         [](PullRequestsModel& m) {
             m.setTipSignature(PullRequestsModel::TipSignature::signed_);
             m.setRebaseNeed(RebaseNeed::rebase);
             m.setCommitsAboveBase(2);
         }},
        {"a restack alone", 0, 3,
         [](PullRequestsModel& m) {
             m.setStacking(stackOf({"lower", "feature"}, true, {"lower"}));
         }},
        fullestStates().front(),
    };
    PullRequestFooterRig rig;
    for (const auto& state : states) {
        SCOPED_TRACE(state.caption);
        auto model =
            rig.tab("feature", "main", {rig.countedItem(state.aheadOfUpstream, state.behindDefault)});
        state.arrange(*model);
        auto footer = rig.footer(model);
        // The same footer goes from narrow to wide, so the widths must also survive a resize with
        // plenty of spare room.
        for (int width : {paneWidth, 1200}) {
            SCOPED_TRACE(width);
            footer->resize(width, footer->heightForWidth(width));
            footer->show();
            QCoreApplication::processEvents();
            using Control = PullRequestFooterView::Control;
            // The states show different sets of these buttons, and one that is absent comes back
            // null and is skipped.
            for (auto which : {Control::rebase, Control::restack, Control::push, Control::pushStack}) {
                if (auto* button = footer->control(which)) {
                    // Equality, not a lower bound: a button stretched into spare room fails just
                    // as a squeezed one does.
                    EXPECT_EQ(button->width(), button->sizeHint().width()) << titleOf(button).toStdString();
                }
            }
        }
    }
}

// The name spells out the width, so it has to change together with paneWidth.
TEST(PullRequestFooterWidth, PicturesAtTheDefaultPaneWidth) {
    shootFooters(fullestStates(), paneWidth, true, QStringLiteral("pr-footer-480"));
}

} // namespace
} // namespace corvanta::testing
