// The referenced-item picker driven by the keyboard, as a user would: opening, arrows, typing, return,
// escape, and the status lines for no candidates, loading and no match.

#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "DashboardFeature/Launch/ReferencedItemPicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Item = ReferencedItemPicker::Item;

// The key is the bare number and the second field is the number with "#". Tests compare the key
// with the stored choice, while the button joins the other two: 17 and "Seventeen" give key "17"
// and the text "#17 Seventeen".
Item issue(int number, const std::string& title) {
    return Item{std::to_string(number), "#" + std::to_string(number), title};
}

struct PickerTest : ::testing::Test {
    // Stands in for the owner's state. The picker reads it through its first callback and writes
    // it through the second, so a test can also assign it directly to imitate a choice made
    // elsewhere. Both callbacks capture this fixture; declared before the picker, the field
    // outlives it.
    std::optional<std::string> chosen;
    std::unique_ptr<ReferencedItemPicker> picker;

    void SetUp() override {
        // Qt needs its application object before the first widget is constructed, so this comes
        // before the picker.
        application();
        picker = std::make_unique<ReferencedItemPicker>(
            [this] { return chosen; }, [this](const std::string& key) { chosen = key; },
            ReferencedItemPicker::Texts{"Issue", "Choose an open issue", "Find an issue by number or title",
                                        "Listing open issues\u2026", "No open issues"});
        picker->resize(400, 28);
        picker->show();
    }
    void open() {
        // Focus reaches the search field through the event loop, hence the wait: the tests send
        // their keys straight to that field. A failed ASSERT leaves only this helper, not the test
        // that called it.
        QTest::mouseClick(picker.get(), Qt::LeftButton);
        ASSERT_TRUE(picker->isPresented());
        ASSERT_TRUE(processEventsUntil([&] { return picker->searchField()->hasFocus(); }));
    }
    void key(Qt::Key key) { QTest::keyClick(picker->searchField(), key); }
    std::vector<std::string> resultKeys() const {
        std::vector<std::string> keys;
        for (const auto& item : picker->results())
            keys.push_back(item.key);
        return keys;
    }
};

TEST_F(PickerTest, ArrowsClampReturnPicksEscapeKeepsThePickAndEveryOpeningStartsEmpty) {
    picker->setItems({issue(7, "Seven"), issue(17, "Seventeen"), issue(70, "Seventy"), issue(3, "Three")},
                     false);
    open();
    EXPECT_EQ(picker->highlighted(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(picker->highlighted(), 0) << "no wrapping at the top";
    // Six presses are more than the three steps from row 0 to row 3. A wrapping highlight would
    // end on row 2 (6 mod 4), so the check for 3 tells clamping from wrapping.
    for (int press = 0; press < 6; ++press)
        key(Qt::Key_Down);
    EXPECT_EQ(picker->highlighted(), 3) << "no wrapping at the bottom";
    EXPECT_TRUE(picker->resultsList()->isHighlighted(3));

    // "#7" is not a plain prefix or substring match on the label, since "#17" is found too. Issues
    // 7, 17 and 70 contain the digit and keep their listed order; issue 3 drops out.
    QTest::keyClicks(picker->searchField(), "#7");
    EXPECT_EQ(resultKeys(), (std::vector<std::string>{"7", "17", "70"}));
    EXPECT_EQ(picker->highlighted(), 0) << "typing returns the highlight to the first result";
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(chosen, "17");
    EXPECT_FALSE(picker->isPresented());
    EXPECT_EQ(picker->buttonText(), QStringLiteral("#17 Seventeen"));

    // Reopened: an empty search, the chosen item highlighted.
    open();
    EXPECT_EQ(picker->query(), QString());
    // Index 1 counts in the full list 7, 17, 70, 3, because the search is empty again.
    EXPECT_EQ(picker->highlighted(), 1);
    // The lower-case "thr" finds the title "Three", so matching ignores case. Issue 3 is then the
    // only result, yet escape must not pick it.
    QTest::keyClicks(picker->searchField(), "thr");
    EXPECT_EQ(resultKeys(), std::vector<std::string>{"3"});
    key(Qt::Key_Escape);
    EXPECT_FALSE(picker->isPresented());
    EXPECT_EQ(chosen, "17") << "escape leaves the choice";
    open();
    EXPECT_EQ(picker->query(), QString());
    EXPECT_EQ(picker->results().size(), 4u);
}

TEST_F(PickerTest, StatusLinesForNoCandidatesLoadingAndNoMatch) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool loading;
        const char* query;
        QString status;
    };
    const std::vector<Case> cases{
        {"loading, nothing yet", {}, true, "", QStringLiteral("Listing open issues\u2026")},
        {"listed, nothing open", {}, false, "", QStringLiteral("No open issues")},
        {"no match", {issue(1, "Crash on start")}, false, "zzz", QStringLiteral("Nothing matches")},
        {"candidates stay listed while loading", {issue(1, "Crash on start")}, true, "", QString()},
    };
    // One picker serves all cases, so each must leave it closed and without a choice for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker->setItems(c.items, c.loading);
        open();
        QTest::keyClicks(picker->searchField(), c.query);
        EXPECT_EQ(picker->statusText(), c.status);
        // A non-empty status here means there are no results. The last case has a candidate and is
        // skipped, because return would pick it.
        if (!c.status.isEmpty()) {
            // With no results the arrows are not taken: the highlight stays put.
            key(Qt::Key_Down);
            EXPECT_EQ(picker->highlighted(), 0);
            key(Qt::Key_Return);
            EXPECT_TRUE(picker->isPresented()) << "return on no result picks nothing";
        }
        key(Qt::Key_Escape);
        EXPECT_FALSE(chosen.has_value());
    }
}

TEST_F(PickerTest, AChoiceNotYetListedShowsThePlaceholderUntilItArrives) {
    chosen = "12";
    picker->setItems({}, true);
    // The key alone is not enough for a button text: number label and title come from the listed
    // item, and the list is still empty.
    EXPECT_EQ(picker->buttonText(), QStringLiteral("Choose an open issue"));
    picker->setItems({issue(3, "Other"), issue(12, "<img src=\"/tmp/fifo\"> Broken <b>login</b>")}, false);
    EXPECT_EQ(picker->buttonText(), QStringLiteral("#12 <img src=\"/tmp/fifo\"> Broken <b>login</b>"));
    open();
    EXPECT_EQ(picker->highlighted(), 1);
    // Titles from GitHub are shown as written, and only the chosen row carries the checkmark.
    auto* chosenRow = picker->resultsList()->rowFrame(1);
    // The row is dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(chosenRow, nullptr);
    bool marked = false;
    for (auto* label : chosenRow->findChildren<QLabel*>()) {
        // The checkmark is recognised by its accessible name. Every other label must be plain
        // text, because QLabel's default format detects markup and would render the tags in this
        // title.
        if (label->accessibleName() == QStringLiteral("Chosen"))
            marked = true;
        else
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(marked);
    for (auto* label : picker->resultsList()->rowFrame(0)->findChildren<QLabel*>())
        EXPECT_NE(label->accessibleName(), QStringLiteral("Chosen"));
    // Picking the chosen item again keeps it and closes.
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, "12");
    EXPECT_FALSE(picker->isPresented());
}

} // namespace
} // namespace corvanta::testing
