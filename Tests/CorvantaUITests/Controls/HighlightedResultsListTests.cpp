/*
 * Drives a results list from the arrow keys of a search field and checks its highlight, picks,
 * scrolling and drawing; a popover container and a settings link are tested alongside. Picker
 * plays the owner of the state: a key press goes to the field, HighlightNavigation turns it into a
 * new index, and Picker stores the index and shows the list again with it. The list learns the
 * index through show(), so a test that changes `highlighted` or `results` by hand must call
 * rebuild() before it looks at the rows.
 */
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUI/Controls/SettingsPaneLink.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::application;

namespace {

// A picker: a search field over the list, the highlighted index owned here.
// Counts the arrow presses that reach the field's own handling.
struct PassedOn : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto key = static_cast<QKeyEvent*>(event)->key();
            // Each comparison yields true or false, so the sum grows by 1 for an arrow key and by
            // 0 for another key.
            count += key == Qt::Key_Up || key == Qt::Key_Down;
        }
        // False lets the event travel on, so counting does not change what the field does with the
        // key.
        return false;
    }
};

struct Picker {
    // Held by a smart pointer so that a test can release the window to another owner. It has to be
    // declared first: the reference and the field below are initialised from it, in order of
    // declaration.
    std::unique_ptr<QWidget> owned = std::make_unique<QWidget>();
    // Refers to the widget and not to the pointer, so it stays valid after a release for as long
    // as the widget lives.
    QWidget& window = *owned;
    QLineEdit* field = new QLineEdit(&window);
    PassedOn* passedOn = new PassedOn();
    HighlightedResultsList* list;
    std::vector<std::string> results;
    std::vector<std::string> picked;
    int highlighted = 0;

    explicit Picker(std::vector<std::string> items, bool scrolls = false) : results(std::move(items)) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        list = new HighlightedResultsList(scrolls, "Results", nullptr, &window);
        layout->addWidget(list);
        // The filter is created without a parent; from here on the field deletes it.
        passedOn->setParent(field);
        field->installEventFilter(
            passedOn); // filters run newest first: this one sees what navigation passes on
        // Has to come after the filter above. The other way round, PassedOn would see the arrow
        // presses first and count those that navigation consumes. The callbacks read the results
        // and the index at the time of the key, so a test may change both between presses. They
        // hold `this`, so a Picker must stay where it was built.
        new HighlightNavigation(
            field, [this] { return static_cast<int>(results.size()); }, [this] { return highlighted; },
            [this](int index) {
                // Stored before rebuild(), which passes this value on to the list.
                highlighted = index;
                rebuild();
            });
        rebuild();
    }
    // Hands the list the complete state on each change. The first callback makes a row's label;
    // the second notes a pick and leaves `highlighted` alone.
    void rebuild() {
        list->show<std::string>(
            results, highlighted,
            [](const std::string& item) { return new QLabel(QString::fromStdString(item)); },
            [this](const std::string& item) { picked.push_back(item); });
    }
    void press(Qt::Key key) { QTest::keyClick(field, key); }
};

} // namespace

TEST(HighlightNavigation, UpAndDownMoveTheHighlightClampedToTheRows) {
    application();
    Picker picker({"alpha", "beta", "gamma"});
    picker.window.show();
    picker.field->setFocus();
    struct Step {
        Qt::Key key;
        int expected;
    };
    EXPECT_EQ(picker.passedOn->count, 0);
    // The steps share one picker, so each starts where the last one ended: Up at 0 stays at 0, the
    // third Down stays at 2, and the final Up gives 1.
    for (auto [key, expected] : std::vector<Step>{
             {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}}) {
        picker.press(key);
        EXPECT_EQ(picker.highlighted, expected);
        EXPECT_TRUE(picker.list->isHighlighted(expected));
    }
    EXPECT_EQ(picker.passedOn->count, 0); // consumed, also at the edges

    // The results shrink below the highlight: nothing is highlighted until the next key clamps it.
    picker.highlighted = 5;
    picker.rebuild();
    for (int row = 0; row < picker.list->rowCount(); ++row)
        EXPECT_FALSE(picker.list->isHighlighted(row));
    // The step is taken before the clamp: 5 - 1 = 4 is still outside the three rows and is cut to
    // 2. Clamping first would give 1.
    picker.press(Qt::Key_Up);
    EXPECT_EQ(picker.highlighted, 2);
}

TEST(HighlightNavigation, WithNoRowsTheKeysPassOnToTheField) {
    application();
    Picker picker({});
    picker.window.show();
    picker.press(Qt::Key_Down);
    picker.press(Qt::Key_Up);
    // With no row to move to, both presses go through unconsumed, and the index stays at 0 instead
    // of dropping to -1.
    EXPECT_EQ(picker.passedOn->count, 2);
    EXPECT_EQ(picker.highlighted, 0);
    EXPECT_EQ(picker.list->rowCount(), 0);
}

TEST(HighlightedResultsList, AClickPicksItsRowWithoutMovingTheHighlight) {
    application();
    Picker picker({"alpha", "beta", "gamma"});
    picker.window.show();
    // Row 2 is clicked while row 0 is highlighted, so picking the highlighted row by mistake, or
    // moving the highlight, would show.
    QTest::mouseClick(picker.list->rowFrame(2), Qt::LeftButton);
    EXPECT_EQ(picker.picked, std::vector<std::string>{"gamma"});
    EXPECT_EQ(picker.highlighted, 0);
    EXPECT_EQ(picker.list->toolTip(), "Results");
}

TEST(HighlightedResultsList, ScrollsJustFarEnoughToShowTheHighlightedRow) {
    application();
    std::vector<std::string> many;
    for (int n = 0; n < 40; ++n)
        many.push_back("result " + std::to_string(n));
    Picker picker(many, true);
    picker.highlighted = 30;
    picker.rebuild();
    picker.window.resize(300, 200);
    picker.window.show();
    auto* scroll = picker.list->scrollArea();
    // A row counts as visible when its whole frame lies inside the viewport, not just a part of
    // it. The height check rules out a frame that has no size.
    auto visible = [&](int row) {
        auto* frame = picker.list->rowFrame(row);
        QRect inViewport(frame->mapTo(scroll->viewport(), QPoint(0, 0)), frame->size());
        return frame->height() > 0 && scroll->viewport()->rect().contains(inViewport);
    };
    // The list shows, lays out and scrolls its rows through posted events: once they have run, the
    // row must be in view. Nothing here waits on time, which a busy machine stretches.
    auto settle = [] { QCoreApplication::sendPostedEvents(); };
    // First shown with its highlighted row out of sight, the list scrolls it into view.
    settle();
    ASSERT_TRUE(visible(30));
    EXPECT_FALSE(visible(0));
    int rowHeight = picker.list->rowFrame(30)->height();
    // The least scrolling: the row sits at the bottom edge.
    auto bottom = picker.list->rowFrame(30)->mapTo(scroll->viewport(), QPoint(0, rowHeight)).y();
    EXPECT_EQ(bottom, scroll->viewport()->height());
    int before = scroll->verticalScrollBar()->value();
    picker.field->setFocus();
    picker.press(Qt::Key_Down);
    settle();
    ASSERT_TRUE(visible(31));
    // Row 30 was flush with the bottom edge, so bringing row 31 into view takes exactly one row
    // height more. This relies on rows of equal height with no gap between them.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), before + rowHeight);
}

TEST(PopoverContent, FollowsItsContentUpToTheScreen) {
    application();
    auto makeContent = [](int rows) {
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        for (int n = 0; n < rows; ++n)
            layout->addWidget(new QLabel(QStringLiteral("row %1").arg(n)));
        return content;
    };
    auto* shortContent = makeContent(3);
    // The width is given and the height follows the content for as long as it fits the screen.
    PopoverContent small(420, shortContent);
    EXPECT_EQ(small.width(), 420);
    EXPECT_EQ(small.height(), shortContent->sizeHint().height());
    EXPECT_EQ(small.screenHeight(), PopoverContent::screenLimit(QGuiApplication::primaryScreen()));

    PopoverContent tall(420, makeContent(400));
    // 400 rows are taller than the screen, so the height is cut to the limit while
    // measuredHeight() still reports the larger value.
    EXPECT_EQ(tall.height(), tall.screenHeight());
    EXPECT_GT(tall.measuredHeight(), tall.screenHeight());
    // Without a screen to ask, a fixed height is the limit.
    EXPECT_EQ(PopoverContent::screenLimit(nullptr), 752);
}

TEST(SettingsPaneLink, StoresThePaneBeforeOpeningTheWindow) {
    application();
    InMemoryUserDefaults defaults;
    // Filled from inside the opening callback, so it holds what was stored at that moment. Reading
    // the defaults after the click could not tell which came first.
    std::optional<std::string> paneWhenOpened;
    SettingsPaneLink link("Manage Sessions…", "sessions", defaults,
                          [&] { paneWhenOpened = defaults.string("settingsPane"); });
    link.click();
    EXPECT_EQ(paneWhenOpened, "sessions");
    // With no callback to run, the click still stores the pane, under the name as given.
    SettingsPaneLink unknown("Odd", "nowhere", defaults, nullptr);
    unknown.click();
    EXPECT_EQ(defaults.string("settingsPane"), "nowhere");
}

TEST(HighlightedResultsList, Snapshot) {
    application();
    for (bool dark : {false, true}) {
        Picker picker({"Sources/TerminalUI/Kit/ViewTasks.h", "Sources/TerminalUI/Status/ErrorLog.cpp",
                       "Tests/TerminalUITests/Status/ErrorLogTests.cpp", "README.md"});
        if (dark)
            picker.window.setPalette(corvanta::testing::darkPalette());
        picker.window.setAutoFillBackground(true);
        picker.field->setText("err");
        picker.highlighted = 1;
        picker.rebuild();
        auto* list = picker.list;
        QColor background = picker.window.palette().color(QPalette::Window);
        QColor accent = picker.window.palette().color(QPalette::Highlight);
        // release() hands the window over, so that Picker does not delete it a second time. The
        // popover is declared later and therefore destroyed first, while the picker that the rows'
        // callbacks point to still exists.
        PopoverContent popover(420, picker.owned.release());
        auto picture =
            corvanta::testing::snapshot(popover, dark ? "results-popover-dark" : "results-popover-light");
        // Every row shows its result; the highlighted one, and only it, lies on the accent.
        ASSERT_EQ(list->rowCount(), 4);
        for (int row = 0; row < list->rowCount(); ++row) {
            auto area = corvanta::testing::areaIn(*list->rowFrame(row), popover);
            // Row 1 is the highlighted one; its expected fill is the accent at a quarter strength
            // over the background.
            auto fill = row == 1 ? corvanta::testing::blended(accent, 0.25, background) : background;
            EXPECT_LE(corvanta::testing::colourDistance(corvanta::testing::commonColour(picture, area), fill),
                      3)
                << row;
            EXPECT_GT(corvanta::testing::pixelsUnlike(picture, area, fill), 10) << row;
        }
    }
}
