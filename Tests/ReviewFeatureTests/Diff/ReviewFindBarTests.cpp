// The find bar: the query reaches the model as typed, the keys and buttons step, Escape closes, and the
// summary and buttons follow the model's find state.

#include "CorvantaDomain/Diffs/DiffParser.h"
#include "ReviewFeature/Diff/ReviewFindBar.h"
#include "TestSupport/TestApplication.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// A stand-in for the review model: the find state over two files, changed only through the bar.
struct FindModel {
    // Searching ignores case and its targets are hunks, not occurrences: "alpha" hits both changed
    // lines of A's first hunk and the one in B, yet gives two targets, A#0 and B#0. A's second
    // hunk holds no match, so stepping has to pass over it.
    std::vector<DiffFile> files = DiffParser::parse("diff --git a/A b/A\n--- a/A\n+++ b/A\n"
                                                    "@@ -1,1 +1,1 @@\n-Alpha\n+alpha two\n"
                                                    "@@ -9,1 +9,1 @@\n-beta\n+gamma\n"
                                                    "diff --git a/B b/B\n--- a/B\n+++ b/B\n"
                                                    "@@ -1,1 +1,1 @@\n-x\n+ALPHA\n");
    DiffFindState state;
    int closes = 0;
    // Null until the bar's constructor has returned, so the callbacks below may only run after
    // that. They capture this model's address too, so the model must stay where it was built.
    ReviewFindBar* bar = nullptr;

    FindModel() {
        // Both find callbacks replace the state first and then hand it back through showState. The
        // bar's summary and buttons therefore show what DiffFind computed, not something the bar
        // worked out itself.
        bar = new ReviewFindBar({[this](const std::string& query) {
                                     state = DiffFind::updated(state, query, files);
                                     bar->showState(state);
                                 },
                                 [this](int step) {
                                     state = DiffFind::moved(state, step);
                                     bar->showState(state);
                                 },
                                 [this] { ++closes; }},
                                QFont());
        bar->show();
    }
    // The bar is created without a parent widget, so nothing else would delete it.
    ~FindModel() { delete bar; }
};

class FindBar : public ::testing::Test {
protected:
    void SetUp() override { corvanta::testing::testApplication(); }
};

TEST_F(FindBar, TypingSteppingAndTheSummary) {
    FindModel model;
    EXPECT_EQ(model.bar->summaryLabel()->text(), "");
    EXPECT_FALSE(model.bar->nextButton()->isEnabled());
    EXPECT_FALSE(model.bar->previousButton()->isEnabled());
    EXPECT_TRUE(model.bar->closeButton()->isEnabled());
    EXPECT_EQ(model.bar->queryField()->placeholderText(), "Find in the diff");

    struct Step {
        const char* name;
        std::function<void(ReviewFindBar&)> act;
        std::string summary;
        std::optional<std::string> target;
    };
    // The steps share one model and run in order, each starting from the state the one before it
    // left. Inserting or reordering a step changes the expected summary and target of those after
    // it.
    const std::vector<Step> steps{
        {"Return without a query", [](auto& bar) { QTest::keyClick(bar.queryField(), Qt::Key_Return); }, "",
         std::nullopt},
        {"type a query held nowhere", [](auto& bar) { QTest::keyClicks(bar.queryField(), "zz"); },
         "No matches", std::nullopt},
        {"Down with no targets", [](auto& bar) { QTest::keyClick(bar.queryField(), Qt::Key_Down); },
         "No matches", std::nullopt},
        {"clear and type alpha",
         [](auto& bar) {
             // Without clearing, the letters would be added to the earlier query and make
             // "zzalpha", which matches nothing.
             bar.queryField()->clear();
             QTest::keyClicks(bar.queryField(), "alpha");
         },
         "1 of 2", "A#0"},
        {"Return steps forwards", [](auto& bar) { QTest::keyClick(bar.queryField(), Qt::Key_Return); },
         "2 of 2", "B#0"},
        {"Down wraps to the first", [](auto& bar) { QTest::keyClick(bar.queryField(), Qt::Key_Down); },
         "1 of 2", "A#0"},
        {"Up wraps to the last", [](auto& bar) { QTest::keyClick(bar.queryField(), Qt::Key_Up); }, "2 of 2",
         "B#0"},
        {"previous button", [](auto& bar) { bar.previousButton()->click(); }, "1 of 2", "A#0"},
        {"next button", [](auto& bar) { bar.nextButton()->click(); }, "2 of 2", "B#0"},
        {"the query grows: B#0 loses it, the first target is current",
         [](auto& bar) { QTest::keyClicks(bar.queryField(), " "); }, "1 of 1", "A#0"},
    };
    for (const auto& step : steps) {
        step.act(*model.bar);
        EXPECT_EQ(model.bar->summaryLabel()->text().toStdString(), step.summary) << step.name;
        EXPECT_EQ(DiffFind::currentTarget(model.state), step.target) << step.name;
        // The buttons are compared with the model's targets rather than a fixed value, so they
        // must be disabled for the "No matches" steps and enabled again once "alpha" finds
        // something.
        EXPECT_EQ(model.bar->nextButton()->isEnabled(), !model.state.targets.empty()) << step.name;
    }
}

TEST_F(FindBar, EscapeClosesAndAFocusRequestFocusesTheField) {
    FindModel model;
    QTest::keyClick(model.bar->queryField(), Qt::Key_Escape);
    model.bar->closeButton()->click();
    // One close comes from Escape and one from the button. The callback only counts, so the bar is
    // still there for the focus checks below.
    EXPECT_EQ(model.closes, 2);

    // A widget reports focus only while its window is the active one, so hasFocus() would be false
    // below without this.
    QApplication::setActiveWindow(model.bar);
    // Focus is moved off the field before each request, so that a field which merely kept its
    // focus cannot pass for one that was given it.
    model.bar->closeButton()->setFocus();
    model.bar->setFocusRequest(1);
    EXPECT_TRUE(model.bar->queryField()->hasFocus());
    model.bar->closeButton()->setFocus();
    model.bar->setFocusRequest(1); // the same request again asks for nothing
    EXPECT_FALSE(model.bar->queryField()->hasFocus());
    // What counts is that the number differs from the last one: 1 was already used, 2 is a new
    // request.
    model.bar->setFocusRequest(2);
    EXPECT_TRUE(model.bar->queryField()->hasFocus());
}

} // namespace
