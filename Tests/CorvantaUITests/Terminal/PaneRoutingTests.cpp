/*
 * Hands key and wheel events to the routing methods of two panes side by side and checks which of
 * them are taken. A routing method answers null for an event it consumed and the same pointer for
 * one that is to go on to its usual receiver. What a consumed key sends is gathered in program,
 * and the scrolling that wheel events cause is gathered in scrolls; both panes share these
 * records, so they are cleared between the cases of a table.
 */
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "CorvantaUI/Terminal/WidgetVisibility.h"
#include "TerminalTestSupport.h"
#include "TestSupport/TestApplication.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// One call of a pane's onScroll. The direction is in the flag and lines is a positive count;
// column and row are the zero-based cell under the pointer.
struct Scroll {
    bool up;
    int lines;
    int column;
    int row;
    bool operator==(const Scroll&) const = default;
};

class PaneRoutingTest : public ::testing::Test {
protected:
    QApplication& application = corvanta::testing::testApplication(); // before any widget member
    void SetUp() override {
        corvanta::testing::testApplication();
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(&left);
        layout->addWidget(&right);
        for (PaneTerminalView* pane : {&left, &right}) {
            pane->setTerminalDelegate(&program);
            pane->onScroll = [this](bool up, int lines, int column, int row) {
                scrolls.push_back({up, lines, column, row});
            };
        }
        window.show();
        const QSize cell = left.cellPixelSize();
        const int bar = left.findChild<QScrollBar*>()->sizeHint().width();
        // Room for two panes of 20 columns, each with its scroll bar, and 10 rows. The cell and
        // scroll bar sizes are asked for at run time because they depend on the font and style.
        window.resize(2 * (20 * cell.width() + bar), 10 * cell.height());
        // routeKey() takes keys only for the pane that holds the focus, so the key table below
        // depends on this.
        left.setFocus();
    }
    void TearDown() override {
        left.setTerminalDelegate(nullptr);
        right.setTerminalDelegate(nullptr);
    }

    // Builds a wheel event whose local and global positions agree. Empty pixels stand for a
    // notched wheel, which reports only angles; filled pixels stand for a device with precise
    // deltas.
    std::unique_ptr<QWheelEvent> wheel(PaneTerminalView& pane, QPointF at, QPoint pixels, QPoint angle,
                                       quint64 timestamp) {
        auto event = std::make_unique<QWheelEvent>(at, pane.mapToGlobal(at), pixels, angle, Qt::NoButton,
                                                   Qt::NoModifier, Qt::NoScrollPhase, false);
        event->setTimestamp(timestamp);
        return event;
    }

    // Each physical event has its own time, increasing through the whole run.
    static quint64 nextTimestamp() {
        static quint64 clock = 1000;
        return ++clock;
    }

    corvanta::testing::SentBytes program;
    // Declared before the panes, which the layout makes its children: they are destroyed first and
    // so leave the window before its destructor would delete them.
    QWidget window;
    PaneTerminalView left;
    PaneTerminalView right;
    std::vector<Scroll> scrolls;
};

} // namespace

TEST_F(PaneRoutingTest, KeysOfLocalShellsAreRerouted) {
    struct Case {
        const char* name;
        bool server;
        std::uint32_t keyboardFlags;
        bool applicationCursor;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<std::string> sent; // none: the event passes on
    };
    // In a local shell, Alt with Left or Right sends ESC b or ESC f, and Alt with Up or Down puts
    // one more ESC before the arrow's own sequence. Control, Meta, a server pane or active
    // keyboard flags leave the key alone. A keypad digit without Shift is sent as its text. The
    // literals are split after \x1b because b and f are hex digits and would otherwise become part
    // of the escape.
    const std::vector<Case> cases = {
        {"Alt-Left", false, 0, false, Qt::Key_Left, Qt::AltModifier, "",
         "\x1b"
         "b"},
        {"Alt-Right", false, 0, false, Qt::Key_Right, Qt::AltModifier, "",
         "\x1b"
         "f"},
        {"Shift-Alt-Left", false, 0, false, Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, "",
         "\x1b"
         "b"},
        {"Alt-Up", false, 0, false, Qt::Key_Up, Qt::AltModifier, "", "\x1b\x1b[A"},
        {"Alt-Down, application cursor", false, 0, true, Qt::Key_Down, Qt::AltModifier, "", "\x1b\x1bOB"},
        {"Alt-Left in a server pane", true, 0, false, Qt::Key_Left, Qt::AltModifier, "", std::nullopt},
        {"Ctrl-Alt-Left", false, 0, false, Qt::Key_Left, Qt::AltModifier | Qt::ControlModifier, "",
         std::nullopt},
        {"Meta-Alt-Left", false, 0, false, Qt::Key_Left, Qt::AltModifier | Qt::MetaModifier, "",
         std::nullopt},
        {"Alt-Left under keyboard flags", false, 1, false, Qt::Key_Left, Qt::AltModifier, "", std::nullopt},
        {"Alt-A", false, 0, false, Qt::Key_A, Qt::AltModifier, "a", std::nullopt},
        {"keypad 7", false, 0, false, Qt::Key_7, Qt::KeypadModifier, "7", "7"},
        {"keypad Enter", false, 0, false, Qt::Key_Enter, Qt::KeypadModifier, "\r", std::nullopt},
        {"keypad arrow", false, 0, false, Qt::Key_Left, Qt::KeypadModifier, "", std::nullopt},
        {"Shift keypad 7", false, 0, false, Qt::Key_7, Qt::KeypadModifier | Qt::ShiftModifier, "7",
         std::nullopt},
        {"plain Left", false, 0, false, Qt::Key_Left, Qt::NoModifier, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share one pane, so a mode set by one must not reach the next.
        left.processTerminated(); // forgets modes
        left.isQuoltBacked = c.server;
        // Mode 1 makes the arrow keys send ESC O instead of ESC [ sequences, which is why the
        // Alt-Down case expects "OB".
        left.feed(c.applicationCursor ? "\x1b[?1h" : "\x1b[?1l");
        if (c.keyboardFlags) {
            // Pushes flags of the progressive keyboard protocol, under which the program expects
            // its own key encoding.
            left.feed("\x1b[>" + std::to_string(c.keyboardFlags) + "u");
        }
        // Cleared after the modes are set, so that only bytes caused by the key are compared.
        program.sent.clear();
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QKeyEvent* passed = left.routeKey(&event);
        if (c.sent) {
            EXPECT_EQ(passed, nullptr) << c.name;
            EXPECT_EQ(program.sent, *c.sent) << c.name;
        } else {
            EXPECT_EQ(passed, &event) << c.name;
            EXPECT_EQ(program.sent, "") << c.name;
        }
    }
}

TEST_F(PaneRoutingTest, KeysPassWhenThePaneDoesNotHoldTheFocus) {
    right.setFocus();
    // The same key is rerouted in the table above when the left pane has the focus.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(left.routeKey(&event), &event);
    EXPECT_EQ(program.sent, "");
}

TEST_F(PaneRoutingTest, MouseWheelNotchesRoundToLines) {
    struct Case {
        int angle; // 120 is one notch
        std::optional<Scroll> scroll;
    };
    const QPointF at = corvanta::testing::cellPoint(left, 3.5, 2.5);
    // 120 units make one line and halves round away from zero: -180 is -1.5 and scrolls 2 lines
    // down, 300 is 2.5 and scrolls 3 up, and 48 is 0.4 and scrolls none.
    const std::vector<Case> cases = {
        {48, std::nullopt},             // 0.4
        {-180, Scroll{false, 2, 3, 2}}, // -1.5
        {300, Scroll{true, 3, 3, 2}},   // 2.5
    };
    for (const auto& c : cases) {
        scrolls.clear();
        auto event = wheel(left, at, {}, {0, c.angle}, nextTimestamp());
        // Null is expected for the 0.4 notch too: a turn too small to scroll is still consumed.
        EXPECT_EQ(left.routeWheel(event.get(), &window), nullptr) << c.angle;
        EXPECT_EQ(scrolls.size(), c.scroll ? 1u : 0u) << c.angle;
        if (c.scroll && !scrolls.empty()) {
            EXPECT_EQ(scrolls.front(), *c.scroll) << c.angle;
        }
    }
}

TEST_F(PaneRoutingTest, PreciseDeltasGatherUntilTheyMakeARow) {
    const int row = left.height() / left.rows();
    const QPointF at = corvanta::testing::cellPoint(left, 0.5, 0.5);
    auto routePixels = [&](int pixels) {
        // The angle is filled in as well, but the counts expected below follow from the pixels
        // alone.
        auto event = wheel(left, at, {0, pixels}, {0, pixels * 2}, nextTimestamp());
        return left.routeWheel(event.get(), &window);
    };
    // Each step is about 0.4 of a row, so the sum goes 0.4, 0.8, 1.2. The third step scrolls one
    // line and leaves 0.2; half a row back makes -0.3, which is too little, and a whole row more
    // makes -1.3, which scrolls one line down.
    EXPECT_EQ(routePixels(row * 4 / 10), nullptr);
    EXPECT_EQ(routePixels(row * 4 / 10), nullptr);
    EXPECT_TRUE(scrolls.empty());
    EXPECT_EQ(routePixels(row * 4 / 10), nullptr); // 1.2 rows
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls.back(), (Scroll{true, 1, 0, 0}));
    EXPECT_EQ(routePixels(-row / 2), nullptr); // uses up the remainder first
    EXPECT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(routePixels(-row), nullptr);
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(scrolls.back(), (Scroll{false, 1, 0, 0}));
}

TEST_F(PaneRoutingTest, OnePhysicalEventIsRoutedOnceAndOnlyByThePaneUnderThePointer) {
    const QPointF at = corvanta::testing::cellPoint(left, 1.5, 1.5);
    auto event = wheel(left, at, {}, {0, 120}, nextTimestamp());
    EXPECT_EQ(right.routeWheel(event.get(), &window), event.get()); // not over the right pane
    EXPECT_EQ(left.routeWheel(event.get(), &window), nullptr);
    EXPECT_EQ(left.routeWheel(event.get(), &window), event.get()); // the same event seen by a second filter
    EXPECT_EQ(scrolls.size(), 1u);

    QWidget elsewhere;
    auto other = wheel(left, at, {}, {0, 120}, nextTimestamp());
    // The window passed along must be the pane's own; with another window or none the event goes
    // on, though its position lies over the pane.
    EXPECT_EQ(left.routeWheel(other.get(), &elsewhere), other.get());
    EXPECT_EQ(left.routeWheel(other.get(), nullptr), other.get());

    setKeptHidden(left, true); // alive but hidden: the pointer finds nothing there
    auto hidden = wheel(left, at, {}, {0, 120}, nextTimestamp());
    EXPECT_EQ(left.routeWheel(hidden.get(), &window), hidden.get());
    // Shown again, so that the last refusal can only come from the missing scroll handler.
    setKeptHidden(left, false);

    left.onScroll = nullptr; // a local shell keeps its own scrolling
    auto local = wheel(left, at, {}, {0, 120}, nextTimestamp());
    EXPECT_EQ(left.routeWheel(local.get(), &window), local.get());
    EXPECT_EQ(scrolls.size(), 1u);
}

TEST_F(PaneRoutingTest, TheBottomRightCornerIsTheLastCell) {
    // The last pixel inside the pane lies to the right of the grid, so the column has to be
    // clamped: in a grid of 20 by 10 the cell is 19, 9 and not a column past the end.
    const QPointF corner(left.width() - 1, left.height() - 1); // over the scroller
    auto event = wheel(left, corner, {}, {0, -120}, nextTimestamp());
    EXPECT_EQ(left.routeWheel(event.get(), &window), nullptr);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls.front(), (Scroll{false, 1, left.columns() - 1, left.rows() - 1}));
}
