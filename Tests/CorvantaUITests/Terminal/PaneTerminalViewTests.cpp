/*
 * Exercises the terminal view through what a user does with it: selecting with the mouse, copying,
 * pasting and opening the context menu. Results are read from three places: the system clipboard,
 * the bytes the view sends to its delegate, and the callbacks a test installs. The view's public
 * settings, such as whether it is server backed or reflows copies, decide which path a copy or
 * paste takes, so the tests set them before acting. The delegate is detached at the end of each
 * test.
 */
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#include "TerminalTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::cellPoint;
using corvanta::testing::mouseEvent;

namespace {

class PaneTerminalViewTest : public ::testing::Test {
protected:
    QApplication& application = corvanta::testing::testApplication(); // before any widget member
    void SetUp() override {
        corvanta::testing::testApplication();
        view.setTerminalDelegate(&program);
        view.show();
        corvanta::testing::sizeGrid(view, 30, 6);
    }
    void TearDown() override { view.setTerminalDelegate(nullptr); }

    // A left-button drag from one cell point to another, as the mouse delivers it.
    void drag(QPointF from, QPointF to) {
        auto press = mouseEvent(QEvent::MouseButtonPress, view, from, Qt::LeftButton, Qt::LeftButton);
        QApplication::sendEvent(&view, &press);
        auto move = mouseEvent(QEvent::MouseMove, view, to, Qt::NoButton, Qt::LeftButton);
        QApplication::sendEvent(&view, &move);
        // The release names the button that went up but lists none as held, as Qt does.
        auto release = mouseEvent(QEvent::MouseButtonRelease, view, to, Qt::LeftButton, Qt::NoButton);
        QApplication::sendEvent(&view, &release);
    }

    corvanta::testing::SentBytes program;
    PaneTerminalView view;
};

std::vector<std::string> titles(QMenu& menu) {
    std::vector<std::string> result;
    for (QAction* action : menu.actions()) {
        result.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return result;
}

// Looks an action up by its object name, so the caller does not depend on the visible title. The
// answer is null when the menu has no such action, and the tests use it without checking.
QAction* actionNamed(QMenu& menu, const char* name) {
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String(name)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(PaneTerminalViewTest, CopyReflowsOnlyMultiLineMouseSelectionsWhenAsked) {
    struct Case {
        const char* name;
        bool reflows;
        bool multiLine;
        std::optional<std::string> blockText;
        std::string copied;
    };
    // Reflowing joins the two lines with a space, but only for a mouse selection of several lines;
    // block text keeps its line break even when reflowing is on.
    const std::vector<Case> cases = {
        {"multi-line selection, reflowing", true, true, std::nullopt, "This is a long paragraph text"},
        {"multi-line selection, plain", false, true, std::nullopt, "This is a long\nparagraph text"},
        {"one-line selection", true, false, std::nullopt, "This is"},
        {"block text, never reflowed", true, false, "a\nb", "a\nb"},
        {"nothing selected", true, false, std::nullopt, ""},
    };
    view.feed("This is a long\r\nparagraph text");
    for (const auto& c : cases) {
        view.reflowsCopies = c.reflows;
        view.clearSelection();
        // Set in every case, also to nothing, so that block text from an earlier case does not
        // stay behind.
        view.selectedBlockText = c.blockText;
        if (c.blockText) {
            // a block selection, not a mouse one
        } else if (c.multiLine) {
            // The ends snap to column 0 of the first row and column 14 of the second, just past
            // the 14 characters of "paragraph text".
            drag(cellPoint(view, 0.1, 0.5), cellPoint(view, 14, 1.5));
        } else if (c.copied == "This is") {
            // This case and "nothing selected" have the same flags, so the expected text tells
            // them apart.
            drag(cellPoint(view, 0.1, 0.5), cellPoint(view, 7, 0.5));
        }
        // With "before" in place, the last case shows that copy() replaces the clipboard even when
        // there is nothing selected.
        QApplication::clipboard()->setText("before");
        view.copy();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copied) << c.name;
    }
}

TEST_F(PaneTerminalViewTest, SelectionEndsSnapToTheNearestCellBoundary) {
    view.feed("abcdefghij");
    int notices = 0;
    view.onNativeSelection = [&] { ++notices; };
    // The ends round to the nearest boundary: 2.4 becomes 2 and 5.6 becomes 6, which selects
    // columns 2 to 5. In the second drag 2.6 becomes 3 and 5.4 becomes 5, which leaves columns 3
    // and 4.
    drag(cellPoint(view, 2.4, 0.5), cellPoint(view, 5.6, 0.5));
    EXPECT_EQ(view.selectedText(), "cdef");
    EXPECT_GT(notices, 0);
    drag(cellPoint(view, 2.6, 0.5), cellPoint(view, 5.4, 0.5));
    EXPECT_EQ(view.selectedText(), "de");
}

TEST_F(PaneTerminalViewTest, ADragAtThePressLocationIsNotADrag) {
    view.feed("abcdefghij");
    const QPointF point = cellPoint(view, 3.4, 0.5);
    auto press = mouseEvent(QEvent::MouseButtonPress, view, point, Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(&view, &press);
    // The emulator never hears of the held press's snapped form or of this drag.
    auto still = mouseEvent(QEvent::MouseMove, view, point, Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(&view, &still);
    EXPECT_FALSE(view.selectionActive());
    // The selection starts from the held press, not from this move: 3.4 snaps to 3 and 6.2 to 6,
    // which gives columns 3 to 5.
    auto moved = mouseEvent(QEvent::MouseMove, view, cellPoint(view, 6.2, 0.5), Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(&view, &moved);
    EXPECT_EQ(view.selectedText(), "def");
}

TEST_F(PaneTerminalViewTest, PasteIntoAServerPaneIsBracketedWhenTheProgramDidNotAskForIt) {
    struct Case {
        const char* name;
        bool server;
        bool programBrackets;
        std::string sent;
    };
    // When the program has not asked for brackets, a server pane adds them itself and keeps the
    // line feed. In the other three cases the line feed is sent as a carriage return, and brackets
    // appear only if the program asked for them.
    const std::vector<Case> cases = {
        {"server pane, mode off", true, false, "\x1b[200~ls\nx\x1b[201~"},
        {"server pane, mode on", true, true, "\x1b[200~ls\rx\x1b[201~"},
        {"local shell, mode off", false, false, "ls\rx"},
        {"local shell, mode on", false, true, "\x1b[200~ls\rx\x1b[201~"},
    };
    for (const auto& c : cases) {
        // A new pane for each case, since bracketed paste mode would otherwise stay on for the
        // next one.
        PaneTerminalView pane;
        corvanta::testing::SentBytes sink;
        pane.setTerminalDelegate(&sink);
        pane.isQuoltBacked = c.server;
        if (c.programBrackets) {
            pane.feed("\x1b[?2004h");
        }
        QApplication::clipboard()->setText("ls\nx");
        pane.paste();
        EXPECT_EQ(sink.sent, c.sent) << c.name;
        // The sink is declared after the pane and so destroyed before it; detaching keeps the pane
        // from holding a pointer to a dead delegate.
        pane.setTerminalDelegate(nullptr);
    }
}

TEST_F(PaneTerminalViewTest, PastedFileUrlsGoToTheFileHandlerBeforeAnImage) {
    corvanta::testing::TemporaryDirectory folder;
    auto* data = new QMimeData;
    // The web address between the two files must be left out, while the files keep their order.
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(folder / "a.txt")),
                   QUrl("https://example.com/x"),
                   QUrl::fromLocalFile(QString::fromStdString(folder / "b.txt"))});
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    data->setImageData(image);
    data->setText("text too");
    // The clipboard takes ownership of the data, so the test does not delete it.
    QApplication::clipboard()->setMimeData(data);

    std::vector<QUrl> offered;
    // The handler's answer decides what follows: true ends the paste, false lets it go on to the
    // text.
    bool takes = true;
    view.onPasteFiles = [&](const std::vector<QUrl>& files) {
        offered = files;
        return takes;
    };
    view.paste();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].toLocalFile().toStdString(), folder / "a.txt");
    EXPECT_EQ(offered[1].toLocalFile().toStdString(), folder / "b.txt");
    EXPECT_EQ(program.sent, "");

    takes = false; // declined: the text is pasted
    view.paste();
    EXPECT_EQ(program.sent, "text too");
}

TEST_F(PaneTerminalViewTest, APastedImageBecomesAPrivatePngFileEvenWithoutAFileHandler) {
    corvanta::testing::TemporaryDirectory runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer from getenv() may no longer be valid after setenv().
    const std::string previous = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1);

    auto* data = new QMimeData;
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    data->setImageData(image);
    data->setText("caption");
    QApplication::clipboard()->setMimeData(data);
    // With no file URLs on the clipboard, the image is written to a file and that file is
    // returned. The paste that follows has no file handler to offer it to, so it sends the text.
    const auto files = view.pastedFiles();
    view.paste();

    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would see the temporary directory.
    saved ? setenv("XDG_RUNTIME_DIR", previous.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(files.size(), 1u);
    const std::filesystem::path file = files[0].toLocalFile().toStdString();
    EXPECT_EQ(file.parent_path(), runtime.path() / "corvanta-paste");
    EXPECT_TRUE(file.filename().string().starts_with("pasted-")) << file;
    EXPECT_EQ(file.extension(), ".png");
    // Reading the file back shows that it holds a real picture of the original size.
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(3, 2));
    EXPECT_EQ(program.sent, "caption");
}

TEST_F(PaneTerminalViewTest, TheContextMenuOffersWhatThePaneCanDo) {
    auto local = view.menu();
    EXPECT_EQ(titles(*local), (std::vector<std::string>{"Copy", "Paste"}));
    EXPECT_FALSE(actionNamed(*local, "copy")->isEnabled());
    EXPECT_TRUE(actionNamed(*local, "paste")->isEnabled());

    int reattached = 0;
    view.isQuoltBacked = true;
    view.onReattach = [&] { ++reattached; };
    view.onCopyAllOutput = [](auto done) { done(std::string("This is a long\nparagraph text")); };
    view.reflowsCopies = true;
    // The menu is built from the view's state at the time of the call, so it has to be asked for
    // again after the changes above.
    auto server = view.menu();
    EXPECT_EQ(titles(*server),
              (std::vector<std::string>{"Copy", "Paste", "-", "Copy All Output", "-", "Reattach"}));
    EXPECT_TRUE(actionNamed(*server, "copyAllOutput")->isEnabled());
    EXPECT_TRUE(actionNamed(*server, "reattach")->isEnabled());
    actionNamed(*server, "reattach")->trigger();
    EXPECT_EQ(reattached, 1);
    actionNamed(*server, "copyAllOutput")->trigger();
    // Reflowing applies to the whole output as well, so the line break has become a space.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "This is a long paragraph text");

    // There is no mouse selection here; block text alone is enough to enable Copy.
    view.selectedBlockText = "block";
    EXPECT_TRUE(actionNamed(*view.menu(), "copy")->isEnabled());
}

TEST_F(PaneTerminalViewTest, CopyAllOutputWritesNothingWithoutText) {
    QApplication::clipboard()->setText("kept");
    // The handler answers through done, and an empty optional means there is no text. The
    // clipboard then stays as it was, unlike after copy() with nothing selected.
    view.onCopyAllOutput = [](auto done) { done(std::nullopt); };
    view.copyAllOutput();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
    view.onCopyAllOutput = [](auto done) { done(std::string("This is a long\nparagraph text")); };
    view.copyAllOutput();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "This is a long\nparagraph text"); // not reflowing
}

TEST_F(PaneTerminalViewTest, CellSizeIsTheFontCellWithOrWithoutTheScroller) {
    // The view's width also holds the scroller, so the full width divided by the columns would
    // come out too large; the answer must match the font's cell instead.
    const QSizeF withScroller = PaneTerminalView::cellSize(view);
    EXPECT_DOUBLE_EQ(withScroller.width(), view.cellPixelSize().width());
    EXPECT_DOUBLE_EQ(withScroller.height(), view.cellPixelSize().height());
    // Taken before the scroller is hidden, as the grid widens at that point.
    const int columns = view.columns();
    view.hideScroller();
    EXPECT_TRUE(view.findChild<QScrollBar*>()->isHidden());
    EXPECT_EQ(PaneTerminalView::cellSize(view), withScroller);
    EXPECT_GT(view.columns(), columns); // the scroller's room goes to the grid
}
