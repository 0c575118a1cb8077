// The feedback control's findings: the last local review's disclosure, its log and one row per finding.

#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#include "FeedbackFeature/Status/LocalReviewDetailsView.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Feeds the findings section chosen reviews and checks its title, its log and its rows. The rig
// replaces the operation that reads the last local review, so a test stores a review, moves the
// change counter and waits for the reload to reach the widgets. Rows are compared by pointer as
// well as by content, because a finding that stays must keep its widget and with it the user's
// fold. The title counts unresolved findings, while the rows include the resolved ones.
ReviewThread finding(std::string id, bool resolved = false) {
    return ReviewThread::make(id, "Sources/App.cpp", 12, resolved,
                              {ReviewThreadComment::make("Codex", "Check " + id + " for <b>null</b>")},
                              std::nullopt, "int x = 0;");
}

// The agent, snapshot and revision are fixed, so two reviews in a test differ in their findings
// alone.
LocalReview review(std::vector<ReviewThread> threads) {
    return LocalReview(AgentKind::codexCLI, "snapshot", "revision", std::move(threads));
}

// A control whose reloads read the given review as the worktree's last one.
struct FindingsRig {
    // Members are destroyed from the last to the first, so the section goes before the control and
    // the control before the rig whose store and defaults it uses.
    FeedbackControlRig rig;
    // The shared pointer is never null; an empty optional inside it means that the worktree has no
    // review.
    std::shared_ptr<std::optional<LocalReview>> stored = std::make_shared<std::optional<LocalReview>>();
    std::unique_ptr<FeedbackControl> control;
    std::unique_ptr<QWidget> section;

    FindingsRig() {
        auto operations = rig.operations();
        // The lambda shares the holder, not a copy of its content, so a review stored later is
        // what the next reload reads.
        operations.localReview = [stored = stored](const std::string&) { return *stored; };
        operations.availableFeedback = [](const PullRequestAutomation&) { return FeedbackAvailability{}; };
        control = std::make_unique<FeedbackControl>(operations, rig.inputs(), rig.defaults);
        section.reset(control->makeFindingsSection());
    }

    // Stores the review and reloads, as a counter change does while the popover is open.
    void reloadWith(std::optional<LocalReview> next) {
        *stored = std::move(next);
        // The first call opens the popover and starts a reload of its own, which the counter
        // change below may cancel. A cancelled pass still counts as finished in the end, so equal
        // counts mean that no pass is left running.
        control->setPresented(true);
        UtilityTabTarget::pullRequestCacheChanged(*rig.store);
        // A failed assertion here leaves this method but not the calling test, which then goes on
        // to its own checks.
        ASSERT_TRUE(
            processEventsUntil([&] { return control->reloadsFinished() == control->reloadsStarted(); }));
        QCoreApplication::processEvents(); // the section redraws after the control's change
    }

    DisclosureButton* disclosure() const {
        return section->findChild<DisclosureButton*>("feedbackFindingsDisclosure");
    }
    // The rows in the order shown, after the review's log.
    std::vector<ReviewThreadRow*> rows() const {
        // Walks the layout instead of searching the children, because the layout gives the order
        // on the screen. The cast yields null for the log and other items, which are skipped.
        std::vector<ReviewThreadRow*> shown;
        auto* column = section->findChild<QWidget*>("feedbackFindingsContent")->layout();
        for (int i = 0; i < column->count(); ++i)
            if (auto* row = qobject_cast<ReviewThreadRow*>(column->itemAt(i)->widget()))
                shown.push_back(row);
        return shown;
    }
};

// Covers the title and both ways to open the section: the user's click and a review that ends
// well.
TEST(FeedbackControlFindingsTest, TitleCountsWhatIsLeftAndOpensWithTheControl) {
    FindingsRig shown;
    EXPECT_EQ(shown.disclosure()->text(), "Last local review (0)");
    EXPECT_FALSE(shown.disclosure()->isEnabled()) << "nothing to open without a review";
    EXPECT_TRUE(shown.rows().empty());

    // Three findings with one resolved leave 2 for the title.
    shown.reloadWith(review({finding("a"), finding("b", true), finding("c")}));
    ASSERT_TRUE(processEventsUntil([&] { return shown.disclosure()->isEnabled(); }));
    EXPECT_EQ(shown.disclosure()->text(), "Last local review (2)") << "resolved findings are not left";
    auto* content = shown.section->findChild<QWidget*>("feedbackFindingsContent");
    // The arrival of findings enables the button but does not open the section.
    EXPECT_TRUE(content->isHidden());

    shown.disclosure()->click();
    EXPECT_TRUE(shown.control->showsFindings());
    ASSERT_TRUE(processEventsUntil([&] { return !content->isHidden(); }));

    // Closed by the user, then opened by a successful review.
    shown.disclosure()->click();
    EXPECT_FALSE(shown.control->showsFindings());
    await(shown.control->review());
    ASSERT_TRUE(processEventsUntil([&] { return shown.disclosure()->isChecked() && !content->isHidden(); }));
}

// These rows are for reading: they allow actions in general but get no handlers, so no action is
// offered.
TEST(FeedbackControlFindingsTest, OneReadOnlyRowPerFindingUnderTheReviewLog) {
    FindingsRig shown;
    // The id "a" is used twice on purpose. Rows matched by id alone would merge the first and
    // third finding and show two rows instead of three.
    shown.reloadWith(review({finding("a"), finding("b", true), finding("a")}));
    const auto rows = shown.rows();
    ASSERT_EQ(rows.size(), 3u) << "a repeated id still shows its finding";
    auto* column = shown.section->findChild<QWidget*>("feedbackFindingsContent")->layout();
    auto* log = qobject_cast<LocalReviewDetailsView*>(column->itemAt(0)->widget());
    ASSERT_NE(log, nullptr) << "the review's log comes first";
    EXPECT_EQ(log->review(), *shown.stored);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& inputs = rows[i]->inputs();
        // Compares by position, so the rows must follow the review's order, including the resolved
        // finding in the middle.
        EXPECT_EQ(inputs.thread, shown.stored->value().threads[i]);
        EXPECT_EQ(inputs.localReviewer, AgentKind::codexCLI);
        EXPECT_TRUE(inputs.allowsActions && inputs.allowsFix && inputs.showsCodeContext);
        EXPECT_FALSE(inputs.isPendingResolution);
        EXPECT_FALSE(inputs.onEdit || inputs.onMakeFix || inputs.onToggleResolved ||
                     inputs.onToggleResolveOnPush);
        // The actions depend on the handlers: although the flags above allow them, a row whose
        // callbacks are all empty offers none.
        EXPECT_TRUE(ReviewThreadRow::actionFaces(inputs, false).empty()) << "no fix or resolve here";
    }
}

// The label of a row's comment that shows a link to `host`; none when there is none.
QLabel* linkLabel(ReviewThreadRow& row, const QString& host) {
    // Searches the label's source text, where the link's target is written; the visible words "the
    // docs" do not contain the host.
    for (auto* label : row.findChildren<QLabel*>())
        if (label->text().contains(host))
            return label;
    return nullptr;
}

// Rows must look up the opener when a link is clicked. A row that kept the opener it was built
// with would still call number 1 after the screen was drawn again.
TEST(FeedbackControlFindingsTest, ALinkInAFindingGoesToTheScreensOpenerOfTheMoment) {
    FindingsRig shown;
    std::vector<std::pair<int, QUrl>> opened;
    auto opener = [&](int which) {
        // The number is captured by value, since the parameter is gone when the opener runs; the
        // list is captured by reference and outlives the openers' use.
        return [&opened, which](const QUrl& url) { opened.emplace_back(which, url); };
    };
    auto inputs = shown.rig.inputs();
    inputs.openLink = opener(1);
    shown.control->setInputs(inputs);
    auto linked = finding("a");
    linked.comments = {ReviewThreadComment::make("Codex", "See [the docs](https://docs.invalid/page).")};
    shown.reloadWith(review({linked}));
    auto rows = shown.rows();
    ASSERT_EQ(rows.size(), 1u);
    auto* prose = linkLabel(*rows[0], "docs.invalid");
    ASSERT_NE(prose, nullptr);
    // Emits the label's signal directly, as Qt does on a click, so no mouse position has to be
    // worked out.
    emit prose->linkActivated(QStringLiteral("https://docs.invalid/page"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(1, QUrl("https://docs.invalid/page")));

    // The row stays across a new draw of the screen, whose opener it then uses.
    inputs.openLink = opener(2);
    shown.control->setInputs(inputs);
    QCoreApplication::processEvents();
    // Equal pointers prove that the row was not rebuilt, so the label found earlier is still valid
    // for the next click.
    ASSERT_EQ(shown.rows(), rows);
    emit prose->linkActivated(QStringLiteral("https://docs.invalid/other"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], std::make_pair(2, QUrl("https://docs.invalid/other")));

    // A screen that gives no opener: the click does nothing, and nothing breaks.
    inputs.openLink = {};
    shown.control->setInputs(inputs);
    emit prose->linkActivated(QStringLiteral("https://docs.invalid/third"));
    EXPECT_EQ(opened.size(), 2u);
}

// Goes from findings a, b to b, c: b moves from the second place to the first with its widget, a
// loses its row and c gets a new one.
TEST(FeedbackControlFindingsTest, ANewReviewKeepsTheRowsOfFindingsItStillHas) {
    FindingsRig shown;
    shown.reloadWith(review({finding("a"), finding("b")}));
    auto before = shown.rows();
    ASSERT_EQ(before.size(), 2u);
    // A QPointer turns null when its widget is deleted, so the dropped row can be tested
    // afterwards without touching freed memory.
    QPointer<ReviewThreadRow> kept = before[1];
    QPointer<ReviewThreadRow> dropped = before[0];
    kept->toggleExpanded();
    // Remembers the fold as it is after the toggle, so the test does not depend on how a row
    // starts out.
    const bool unfolded = kept->isExpanded();

    // The id stays while the comments grow, which shows that the row is matched by identity and
    // then given the new content.
    auto answered = finding("b");
    answered.comments.push_back(ReviewThreadComment::make("Codex", "Still open"));
    shown.reloadWith(review({answered, finding("c")}));
    const auto after = shown.rows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], kept.data()) << "the same finding keeps its row";
    EXPECT_EQ(after[0]->inputs().thread, answered) << "and shows what is new in it";
    EXPECT_EQ(kept->isExpanded(), unfolded) << "the user's fold stays";
    EXPECT_TRUE(dropped.isNull()) << "a finding no longer listed loses its row";
    EXPECT_EQ(after[1]->inputs().thread.id, "c");

    // An unchanged review changes nothing: the row and its fold stay.
    after[1]->toggleExpanded();
    const bool cUnfolded = after[1]->isExpanded();
    // The argument is copied before the holder is assigned, so passing the stored review back in
    // is well defined.
    shown.reloadWith(*shown.stored);
    EXPECT_EQ(shown.rows(), after);
    EXPECT_EQ(after[1]->isExpanded(), cUnfolded);
}

} // namespace
} // namespace corvanta::testing
