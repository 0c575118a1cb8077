/*
 * Drives a TerminalView without a shell: tests feed it program output or send it key and mouse
 * events, then read its cells, rows and modes, or what the RecordingDelegate was told. The fixture
 * starts each test with a shown view of 20 columns by 5 rows, the size that the row arithmetic
 * below relies on unless a test resizes it. The delegate's records grow until a test clears them,
 * so tests with several steps empty them in between. Cases that must not inherit modes or
 * half-read sequences build a view of their own.
 */
#include "CorvantaUI/Terminal/TerminalView.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"
#include "TestSupport/TestApplication.h"

#include <QAction>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace corvanta;

namespace {

// Notes each call from the view for later comparison. It also plays the clipboard's owner, and
// refuses reads until a test sets a clipboard text.
struct RecordingDelegate : TerminalViewDelegate {
    std::string sent;
    // Pairs of columns and rows, in that order, the oldest first.
    std::vector<std::pair<int, int>> sizes;
    int bells = 0;
    void send(TerminalView&, std::span<const std::uint8_t> bytes) override {
        sent.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void sizeChanged(TerminalView&, int columns, int rows) override { sizes.emplace_back(columns, rows); }
    void bell(TerminalView&) override { ++bells; }
    std::vector<std::string> links;
    void requestOpenLink(TerminalView&, const std::string& link) override { links.push_back(link); }
    std::vector<std::string> copies;
    void clipboardCopy(TerminalView&, std::span<const std::uint8_t> bytes) override {
        copies.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::optional<std::string> clipboard;
    // No value means that the read is refused; an empty clipboard would still be an answer, with
    // no bytes in it.
    std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView&) override {
        if (!clipboard) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(clipboard->begin(), clipboard->end());
    }
};

// A view sized to exactly `columns` × `rows` cells.
void sizeViewGrid(TerminalView& view, int columns, int rows) {
    const QSize cell = view.cellPixelSize();
    // A hidden scroll bar takes no room, so its width counts only when it is shown; otherwise the
    // view would come out too wide for the wanted grid.
    const int bar =
        view.findChild<QScrollBar*>()->isHidden() ? 0 : view.findChild<QScrollBar*>()->sizeHint().width();
    view.resize(columns * cell.width() + bar, rows * cell.height());
}

// Text of a visible row without the spaces at its end, so a blank row compares equal to "". A row
// outside the grid throws through at() instead of reading beyond the rows.
std::string rowText(const TerminalView& view, int row) {
    std::string text = view.snapshot().visibleRows.at(static_cast<std::size_t>(row)).text;
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

class TerminalViewTest : public ::testing::Test {
protected:
    QApplication& application = corvanta::testing::testApplication(); // before any widget member
    void SetUp() override {
        corvanta::testing::testApplication();
        // Comes before show() and the resize, so the delegate also hears of the first change of
        // size.
        view.setTerminalDelegate(&delegate);
        view.show();
        sizeViewGrid(view, 20, 5);
    }
    // Declared before the view, so it is destroyed after it and the view's delegate pointer stays
    // valid to the end.
    RecordingDelegate delegate;
    TerminalView view;
};

} // namespace

TEST_F(TerminalViewTest, GridFollowsTheWidgetSizeAndReportsChanges) {
    EXPECT_EQ(view.columns(), 20);
    EXPECT_EQ(view.rows(), 5);
    ASSERT_FALSE(delegate.sizes.empty());
    // Looks at the last report only, as showing the view may already have caused earlier ones.
    EXPECT_EQ(delegate.sizes.back(), std::make_pair(20, 5));
    EXPECT_EQ(view.optimalSize(), view.size());
}

TEST_F(TerminalViewTest, ColoursAndWideCharactersReachTheCells) {
    view.feed(
        "\x1b[31mred\x1b[0m \xe6\xbc\xa2\xe5\xad\x97 \x1b[1;38;2;1;2;3mX\x1b[0m\x1b[7mI\x1b[0m e\xcc\x81");
    const auto row = view.snapshot().visibleRows.at(0);
    EXPECT_EQ(rowText(view, 0), "red 漢字 XI e\xcc\x81");
    const std::vector<int> widths = {1, 1, 1, 1, 2, 0, 2, 0, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::vector<int>(row.cellWidths.begin(), row.cellWidths.begin() + 13), widths);

    EXPECT_EQ(view.cell(0, 0).foreground, QColor(0xCD, 0x31, 0x31));
    EXPECT_EQ(view.cell(0, 4).text, QString::fromUtf8("漢"));
    EXPECT_EQ(view.cell(0, 4).width, 2);
    const auto truecolour = view.cell(0, 9);
    EXPECT_EQ(truecolour.foreground, QColor(1, 2, 3));
    EXPECT_TRUE(truecolour.bold);
    const auto inverse = view.cell(0, 10);
    EXPECT_TRUE(inverse.inverse);
    // The cell reports its colours already swapped, so the background is the view's native
    // foreground.
    EXPECT_EQ(inverse.background, view.nativeForegroundColor());
    EXPECT_EQ(view.cell(0, 12).text, QString::fromUtf8("e\xcc\x81"));
}

TEST_F(TerminalViewTest, IndexedColoursCoverThe256Palette) {
    // Index 196 is 16 + 36 × 5, the colour cube's full red with no green or blue. Index 244 is the
    // grey step 244 - 232 = 12, with the level 8 + 10 × 12 = 128.
    view.feed("\x1b[38;5;196mA\x1b[48;5;244mB\x1b[0m");
    EXPECT_EQ(view.cell(0, 0).foreground, QColor(255, 0, 0));
    EXPECT_EQ(view.cell(0, 1).background, QColor(128, 128, 128));
}

TEST_F(TerminalViewTest, ModesAreTrackedAcrossSplitChunks) {
    struct Case {
        std::vector<std::string> chunks;
        bool bracketed;
        bool applicationCursor;
        std::uint32_t keyboardFlags;
    };
    // The last number follows a stack of keyboard flags: ">5u" pushes 5, ">1u" pushes 1 and "<u"
    // takes one off, which leaves 5. Taking off more than is there, as "<9u" does, leaves 0. "=3u"
    // sets the flags and "=8;2u" adds to them, so 3 | 8 gives 11.
    const std::vector<Case> cases = {
        {{"\x1b[?20", "04h"}, true, false, 0},
        {{"\x1b[?1;2004h", "\x1b[?2004l"}, false, true, 0},
        {{"\x1b]0;title [?2004h\x07", "\x1b[?1h"}, false, true, 0}, // inside a title, not a mode
        {{"\x1b[?2004h", "\x1b", "c"}, false, false, 0},            // full reset
        {{"\x1b[>5u"}, false, false, 5},
        {{"\x1b[>5u\x1b[>1u\x1b[<u"}, false, false, 5},
        {{"\x1b[>5u\x1b[<9u"}, false, false, 0},
        {{"\x1b[=3u", "\x1b[=8;2u"}, false, false, 11},
    };
    for (const auto& c : cases) {
        // A new view for each case, since modes outlast a feed and would carry over into the next
        // one.
        TerminalView fresh;
        for (const auto& chunk : c.chunks) {
            fresh.feed(chunk);
        }
        EXPECT_EQ(fresh.bracketedPasteMode(), c.bracketed) << c.chunks.front();
        EXPECT_EQ(fresh.snapshot().bracketedPasteMode, c.bracketed) << c.chunks.front();
        EXPECT_EQ(fresh.applicationCursorKeys(), c.applicationCursor) << c.chunks.front();
        EXPECT_EQ(fresh.keyboardEnhancementFlags(), c.keyboardFlags) << c.chunks.front();
    }
}

TEST_F(TerminalViewTest, ArrowKeysFollowTheCursorKeyMode) {
    view.sendUpArrow();
    view.feed("\x1b[?1h");
    // The same kind of call now gives "\x1bO" in place of "\x1b[", because the mode was switched
    // on between the two.
    view.sendDownArrow();
    EXPECT_EQ(delegate.sent, "\x1b[A\x1bOB");
}

TEST_F(TerminalViewTest, KeysTurnIntoProgramInput) {
    QTest::keyClick(&view, Qt::Key_A);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_B, Qt::AltModifier);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Tab);
    // Ctrl+C becomes the byte 3, Alt puts an escape before the letter, and Return sends \r, not
    // \n. The literal is split so that the b is not read as part of the hex escape.
    EXPECT_EQ(delegate.sent, std::string("a\x03\x1b"
                                         "b\r\x1b[D\t"));
}

TEST_F(TerminalViewTest, ScrollbackKeepsLinesAndCountsTheViewportFromTheFirstLine) {
    for (int i = 0; i < 12; ++i) {
        view.feed("line " + std::to_string(i) + "\r\n");
    }
    // 12 lines and the empty cursor line on a 5-row screen: 8 lines went into the scrollback.
    EXPECT_EQ(view.viewportRow(), 8);
    EXPECT_EQ(rowText(view, 0), "line 8");
    // A positive number goes back into the scrollback: from row 8 to 8 - 3 = 5.
    view.scrollViewport(3);
    EXPECT_EQ(view.viewportRow(), 5);
    EXPECT_EQ(rowText(view, 0), "line 5");
    view.feed("more\r\n"); // reading back, the view keeps its lines
    EXPECT_EQ(rowText(view, 0), "line 5");
    view.scrollViewport(-100);
    EXPECT_EQ(rowText(view, 4), "");
    EXPECT_EQ(rowText(view, 3), "more");
}

TEST_F(TerminalViewTest, ScrollbackIsBoundedAndCanBeSwitchedOff) {
    view.setScrollbackLines(3);
    for (int i = 0; i < 20; ++i) {
        view.feed("line " + std::to_string(i) + "\r\n");
    }
    view.scrollViewport(100);
    EXPECT_EQ(rowText(view, 0), "line 13");
    // Lowering the limit also discards lines already kept, which puts a view that was scrolled
    // back onto the screen's own first row.
    view.setScrollbackLines(0);
    EXPECT_EQ(rowText(view, 0), "line 16");
    view.feed("x\r\n");
    EXPECT_EQ(view.viewportRow(), 17); // still counts the lines that left the screen
}

TEST_F(TerminalViewTest, ATallerGridTakesLinesBackFromTheScrollback) {
    for (int i = 0; i < 8; ++i) {
        view.feed("\x1b[32mline " + std::to_string(i) + "\x1b[0m\r\n");
    }
    EXPECT_EQ(rowText(view, 0), "line 4");
    sizeViewGrid(view, 20, 8);
    EXPECT_EQ(view.rows(), 8);
    EXPECT_EQ(rowText(view, 0), "line 1");
    EXPECT_EQ(view.cell(0, 0).foreground, QColor(0x0D, 0xBC, 0x79));
    sizeViewGrid(view, 10, 3);
    EXPECT_EQ(delegate.sizes.back(), std::make_pair(10, 3));
}

TEST_F(TerminalViewTest, AWideCharacterCutByANarrowerGridStaysBehindWhenItsLineComesBack) {
    for (int i = 0; i < 6; ++i) {
        view.feed("abcdefghijklmnopqr\xe6\xbc\xa2\r\n"); // the wide character fills the last two columns
    }
    // The letters fill columns 0 to 17 and the wide character 18 and 19, so a grid of 19 columns
    // cuts it in half.
    sizeViewGrid(view, 19, 5);
    // Six lines and the cursor line need 7 rows, so the two that had scrolled off come back. Row 0
    // is one of them, and its half character must not return as a broken cell.
    sizeViewGrid(view, 19, 8);
    EXPECT_EQ(view.rows(), 8);
    EXPECT_EQ(rowText(view, 0), "abcdefghijklmnopqr");
}

TEST_F(TerminalViewTest, NarrowGridsTakeInsertedControlsAndWideCharactersWithoutHarm) {
    sizeViewGrid(view, 1, 5);
    EXPECT_EQ(view.columns(), 2) << "libvterm cannot insert a wide character into one column";
    // Switches insert mode on, then prints a narrow and a wide character; the wide one needs both
    // of the columns that the view insisted on.
    view.feed("\x1b[4hx\xe6\xbc\xa2");
    sizeViewGrid(view, 4, 5);
    // Nine characters remain once the C1 control is dropped, and in 4 columns they wrap as 4, 4
    // and 1. The bytes around it look like parts of sequences but have no escape before them, so
    // they are plain text.
    view.feed("\x1b[H\x1b[2J\x1b[4h[>;abx1m\xc2\x9bt"); // U+009B, a C1 control written in UTF-8
    EXPECT_EQ(rowText(view, 0), "[>;a");
    EXPECT_EQ(rowText(view, 1), "bx1m");
    EXPECT_EQ(rowText(view, 2), "t");
}

TEST_F(TerminalViewTest, TheAlternateScreenLeavesTheMainScreenAsItWas) {
    view.feed("shell prompt");
    // The clear and the cursor move come after the switch, so they touch only the alternate
    // screen; the prompt has to be back when the program leaves it.
    view.feed("\x1b[?1049h\x1b[2J\x1b[Hfull screen app");
    EXPECT_TRUE(view.isAlternateScreen());
    EXPECT_EQ(rowText(view, 0), "full screen app");
    view.feed("\x1b[?1049l");
    EXPECT_FALSE(view.isAlternateScreen());
    EXPECT_EQ(rowText(view, 0), "shell prompt");
}

TEST_F(TerminalViewTest, MouseDragSelectsAndCopiesAcrossRows) {
    view.feed("alpha beta\r\ngamma delta");
    const QSize cell = view.cellPixelSize();
    // Gives the left edge of a column, two pixels below the top of its row.
    auto at = [&](double column, int row) {
        return QPoint(static_cast<int>(column * cell.width()), row * cell.height() + 2);
    };
    QTest::mousePress(&view, Qt::LeftButton, {}, at(6, 0));
    // Built by hand so that the move carries the left button as held down, which is what makes it
    // a drag.
    QMouseEvent drag(QEvent::MouseMove, at(5, 1), view.mapToGlobal(at(5, 1)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(&view, &drag);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(5, 1));
    ASSERT_TRUE(view.selectionActive());
    // The selection runs from the edge before column 6 to the edge before column 5 of the next
    // row, so it ends with the "a" of "gamma" and leaves out the space after it.
    EXPECT_EQ(view.selectedText(), "beta\ngamma");
    QAction copy;
    // The action has no other property set, so its object name is what tells validateAction which
    // command is meant.
    copy.setObjectName("copy");
    EXPECT_TRUE(view.validateAction(copy));
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "beta\ngamma");
    view.clearSelection();
    EXPECT_FALSE(view.validateAction(copy));
}

TEST_F(TerminalViewTest, MouseReportingGoesToTheProgramUnlessShiftIsHeld) {
    // Mode 1000 asks for presses and releases, and 1006 for the form that writes positions as
    // decimal numbers.
    view.feed("\x1b[?1000h\x1b[?1006h");
    EXPECT_EQ(view.mouseMode(), TerminalView::MouseMode::click);
    const QSize cell = view.cellPixelSize();
    const QPoint point(2 * cell.width() + 1, 1 * cell.height() + 1);
    QTest::mousePress(&view, Qt::LeftButton, {}, point);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, point);
    // Positions count from 1, so the cell at column 2, row 1 is sent as 3;2. A capital M marks the
    // press and a small m the release.
    EXPECT_EQ(delegate.sent, "\x1b[<0;3;2M\x1b[<0;3;2m");
    delegate.sent.clear();
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, point);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, point);
    EXPECT_EQ(delegate.sent, "");
    // Reporting ends with the program, since there is no one left to send clicks to.
    view.processTerminated();
    EXPECT_EQ(view.mouseMode(), TerminalView::MouseMode::none);
}

TEST_F(TerminalViewTest, PasteIsBracketedOnlyWhenTheProgramAskedForIt) {
    QApplication::clipboard()->setText("echo 1\necho 2");
    view.paste();
    // Line ends are sent as \r, the byte that the Return key gives.
    EXPECT_EQ(delegate.sent, "echo 1\recho 2");
    delegate.sent.clear();
    view.feed("\x1b[?2004h");
    view.paste();
    EXPECT_EQ(delegate.sent, "\x1b[200~echo 1\recho 2\x1b[201~");
}

TEST_F(TerminalViewTest, QueriesAreAnsweredAndTheBellIsReported) {
    view.feed("\x1b[3;4H\x1b[6n\a");
    // The cursor was placed at row 3, column 4 just before the query, and the answer uses the same
    // order and counts from 1 as well.
    EXPECT_EQ(delegate.sent, "\x1b[3;4R");
    EXPECT_EQ(delegate.bells, 1);
}

TEST_F(TerminalViewTest, TheProgramsClipboardRequestsReachTheDelegate) {
    view.feed("\x1b]52;c;aGVsbG8g");
    view.feed("d29ybGQ=\x07");         // "hello world", split across chunks
    view.feed("\x1b]52;c;w6k=\x1b\\"); // "é", ended by ST
    // Neither part may lead to a copy: the first is not valid base64, and the second is a window
    // title whose text merely looks like a clipboard request.
    view.feed("\x1b]52;c;not base64!\x07\x1b]0;52;c;aGk=\x07");
    EXPECT_EQ(delegate.copies, (std::vector<std::string>{"hello world", "\xc3\xa9"}));
    // None of the requests may leave text on the screen, not even the one split across two feeds.
    EXPECT_EQ(rowText(view, 0), "");

    view.feed("\x1b]52;c;?\x07"); // refused: no answer
    EXPECT_EQ(delegate.sent, "");
    delegate.clipboard = "copied";
    view.feed("\x1b]52;c;?\x07");
    EXPECT_EQ(delegate.sent, "\x1b]52;c;Y29waWVk\x07");
}

TEST_F(TerminalViewTest, ClipboardRequestsAnswerOnlyWithAFixedSelectionAndTheClipboardInBase64) {
    struct Case {
        std::string name;
        std::string request; // what follows "ESC ] 52 ;", up to the terminator
        std::string written; // back to the program
        std::vector<std::string> copied;
    };
    const std::string base64Clipboard = "Y2xpcAp0b3VjaCB4DQ=="; // "clip\ntouch x\r"
    // Comes to two bytes more than clipboardLimit, since "c;" stands in front of a payload that is
    // itself as long as the limit.
    const std::string overLong = "c;" + std::string(TerminalModeTracker::clipboardLimit, 'A');
    // An answer names a single selection, the first one asked for, or c when none was: "s0c" is
    // answered with s, and 300 times c with one c. The program's own text is thus not echoed back,
    // and line ends in the clipboard stay inside the base64. A C1 byte in the selection is dropped
    // before the request is judged, so that read is answered; a line end is dropped too, but the
    // odd letters and the space left behind still make it refused.
    const std::vector<Case> cases = {
        {"read", "c;?", "\x1b]52;c;" + base64Clipboard + "\x07", {}},
        {"read of the primary selection", "p;?", "\x1b]52;p;" + base64Clipboard + "\x07", {}},
        {"read naming no selection", ";?", "\x1b]52;c;" + base64Clipboard + "\x07", {}},
        {"read naming several selections", "s0c;?", "\x1b]52;s;" + base64Clipboard + "\x07", {}},
        {"read naming a long run of selections",
         std::string(300, 'c') + ";?",
         "\x1b]52;c;" + base64Clipboard + "\x07",
         {}},
        {"read with line ends in the selection", "c\rtouch pwned\r;?", "", {}},
        {"read with an odd selection", "x;?", "", {}},
        {"read with a space in the selection", "c ;?", "", {}},
        {"read with an escape in the selection", "c\x1b[A;?", "", {}},
        {"read with a C1 byte in the selection", "c\x9b;?", "\x1b]52;c;" + base64Clipboard + "\x07", {}},
        {"read without a selection part", "?", "", {}},
        {"read with more after the question mark", "c;?x", "", {}},
        {"write", "c;aGVsbG8=", "", {"hello"}},
        {"write without padding", "c;aGVsbG8", "", {"hello"}},
        {"write naming no selection", ";aGk=", "", {"hi"}},
        {"write of control bytes", "c;DQp4", "", {"\r\nx"}},
        {"write with a line end inside the base64", "c;aGVs\nbG8=", "", {"hello"}},
        {"write with an odd selection", "c!;aGk=", "", {}},
        {"write that is not base64", "c;not base64!", "", {}},
        {"write over the length limit", overLong, "", {}},
    };
    delegate.clipboard = "clip\ntouch x\r";
    for (const auto& c : cases) {
        // Each request is tried with both terminators, BEL and ESC \. The expected answer is the
        // same for both, as it always ends in BEL.
        for (const std::string end : {"\x07", "\x1b\\"}) {
            // Emptied before each request, so the comparison sees only what this one caused; the
            // view itself is kept throughout.
            delegate.sent.clear();
            delegate.copies.clear();
            view.feed("\x1b]52;" + c.request + end);
            EXPECT_EQ(delegate.sent, c.written) << c.name;
            EXPECT_EQ(delegate.copies, c.copied) << c.name;
        }
    }
}

TEST_F(TerminalViewTest, AnswersToQueriesAreWholeSequencesOfPrintableText) {
    struct Case {
        std::string query;
        std::string answer;
    };
    // In a mode report, 2 after the semicolon means that the mode is off and 0 that it is not
    // known; the huge mode number comes back capped at 65535. "1;5r" gives the scrolling margins,
    // which span the 5 rows of the fixture's grid.
    const std::vector<Case> cases = {
        {"\x1b[c", "\x1b[?1;2c"},
        {"\x1b[>c", "\x1b[>0;100;0c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[?2004$p", "\x1b[?2004;2$y"},
        {"\x1b[?99999999999$p", "\x1b[?65535;0$y"},
        {"\x1bP$qm\x1b\\", "\x1bP1$rm\x1b\\"},
        {"\x1bP$qr\x1b\\", "\x1bP1$r1;5r\x1b\\"},
        // libvterm would format these with a bad argument; they get no answer.
        {"\x1bP$qabc\x1b\\", ""},
        {"\x1bP$q\r\nid\r\n\x1b\\", ""},
        {"\x1b$P$qx\x1b\\", ""},
        // Answers stay in 7-bit form: no C1 byte reaches the program's input.
        {"\x1b G\x1b[c\x1bP$qm\x1b\\", "\x1b[?1;2c\x1bP1$rm\x1b\\"},
        // Title reports are not answered, so a title cannot be typed back.
        {"\x1b]0;echo hi\r\n\x07\x1b[21t\x1b[20t", ""},
    };
    for (const auto& c : cases) {
        // All cases share the fixture's view, so only the record of what was sent starts afresh.
        delegate.sent.clear();
        view.feed(c.query);
        EXPECT_EQ(delegate.sent, c.answer) << c.query;
    }
}

// Inputs that crashed libvterm (writes past its argument array, reads past the written buffer) or
// made a clipboard answer type a command; the view is fed each whole and in chunks of every size.
TEST_F(TerminalViewTest, ReproducedCrashingAndTypingOutputIsHarmless) {
    const std::string folder = std::string(CORVANTA_FIXTURES_DIR) + "/../Fuzz/TerminalStream/crashes-fixed";
    const std::vector<std::string> files = {"libvterm-segv-csi-colons",
                                            "libvterm-segv-found",
                                            "libvterm-overread-found",
                                            "osc52-read-answer-with-line-ends",
                                            "libvterm-status-request-after-intermediate",
                                            "libvterm-repeat-without-character-hangs"};
    delegate.clipboard = "clip";
    for (const auto& name : files) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        // The extra parentheses around the first iterator keep this from being read as the
        // declaration of a function.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The sizes run from 1 to 40 bytes, so an input goes in whole only if it is no longer than
        // that. Each size gets a new view, since a sequence left open by one run would change the
        // next.
        for (std::size_t chunk = 1; chunk <= 40; ++chunk) {
            TerminalView fresh;
            RecordingDelegate answers;
            // A clipboard is offered so that read requests are answered; a refusal would leave
            // nothing to check for line ends.
            answers.clipboard = "clip";
            fresh.setTerminalDelegate(&answers);
            sizeViewGrid(fresh, 80, 24);
            for (std::size_t at = 0; at < bytes.size(); at += chunk) {
                // Each chunk in a buffer of its own size, as a read from the pane would be.
                const std::vector<std::uint8_t> part(
                    bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + chunk)));
                // The buffer ends exactly where the chunk does, so a read past the end leaves the
                // allocation instead of quietly landing in the bytes of the next chunk.
                fresh.feed(std::span(part));
            }
            // A line end in an answer would make a shell run whatever stands before it, so neither
            // kind may appear.
            EXPECT_EQ(answers.sent.find_first_of("\r\n"), std::string::npos)
                << name << " in chunks of " << chunk;
            // The delegate is declared after the view and is destroyed before it, so it has to be
            // detached first.
            fresh.setTerminalDelegate(nullptr);
        }
    }
}

TEST_F(TerminalViewTest, CtrlClickOnALinkAsksToOpenIt) {
    // The text has 33 characters and would wrap in the fixture's 20 columns; here the link stays
    // on one row, in columns 4 to 28.
    sizeViewGrid(view, 60, 5);
    view.feed("see https://example.com/a?b=1. ok");
    const QSize cell = view.cellPixelSize();
    auto clickAt = [&](int column, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(&view, Qt::LeftButton, modifiers,
                          QPoint(column * cell.width() + 1, cell.height() / 2));
    };
    clickAt(10, Qt::ControlModifier);
    clickAt(1, Qt::ControlModifier); // not on the link
    clickAt(10, Qt::NoModifier);     // a plain click selects, it opens nothing
    // One entry for three clicks, and without the full stop: it ends the sentence and is not taken
    // as part of the link.
    EXPECT_EQ(delegate.links, std::vector<std::string>{"https://example.com/a?b=1"});
}

TEST_F(TerminalViewTest, TextAttributesAndCursorShapesFollowTheProgram) {
    // Each sequence switches the previous attribute off and the next one on: 23 ends italic as 4
    // starts underline, and 24 ends underline as 9 starts strikethrough.
    view.feed("\x1b[3mi\x1b[23;4mu\x1b[24;9ms\x1b[0m");
    EXPECT_TRUE(view.cell(0, 0).italic);
    EXPECT_TRUE(view.cell(0, 1).underline);
    EXPECT_FALSE(view.cell(0, 1).italic);
    EXPECT_TRUE(view.cell(0, 2).strikethrough);
    // The space before the q belongs to the sequence.
    const std::vector<std::pair<std::string, TerminalView::CursorShape>> shapes = {
        {"\x1b[4 q", TerminalView::CursorShape::underline},
        {"\x1b[6 q", TerminalView::CursorShape::bar},
        {"\x1b[2 q", TerminalView::CursorShape::block},
    };
    for (const auto& [sequence, shape] : shapes) {
        view.feed(sequence);
        EXPECT_EQ(view.cursorShape(), shape) << sequence;
    }
}

TEST_F(TerminalViewTest, OutputIsDrawnOncePerFrameAndOnlyWhereItChanged) {
    // Watches the view's paint events and notes the area of each. Returning false lets the event
    // go on to the view, which still draws as usual.
    struct PaintRecorder : QObject {
        std::vector<QRect> areas;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                areas.push_back(static_cast<QPaintEvent*>(event)->rect());
            }
            return false;
        }
    } recorder;
    // Waits until the window is really on the screen, so that the paints of its first appearance
    // are not taken for those of the output.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.installEventFilter(&recorder);
    view.feed("\r\n\r\nready");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.areas.empty(); }, 5000));
    // Drops the paints caused by "ready", which also moved the cursor to the third row; from here
    // on only the typed letters count.
    recorder.areas.clear();
    // Six feeds follow each other without a return to the event loop, so their updates have the
    // chance to merge into one paint.
    for (char c : std::string("typing")) {
        view.feed(std::string(1, c));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.areas.empty(); }, 5000));
    const int row = view.cellPixelSize().height();
    ASSERT_EQ(recorder.areas.size(), 1u);
    // The letters land in row 2, counted from 0, so the painted area starts two cell heights down
    // and is one cell high. A larger area would mean that unchanged rows were drawn again.
    EXPECT_EQ(recorder.areas.front().top(), 2 * row);
    EXPECT_EQ(recorder.areas.front().height(), row);
    view.removeEventFilter(&recorder);
}
