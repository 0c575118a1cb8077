// A real login shell on a pseudo-terminal, drawn by the terminal view.

#include "CorvantaUI/Terminal/PseudoTerminalProcess.h"
#include "CorvantaUI/Terminal/TerminalView.h"
#include "CorvantaUI/Terminal/TerminalViewDelegate.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Connects a view to a shell the way a pane does.
struct ShellConnection : TerminalViewDelegate, PseudoTerminalProcessDelegate {
    // Must be set before the process starts or the view gets this delegate, since the callbacks
    // below use it without a null check.
    TerminalView* view = nullptr;
    // Gets this object as its delegate, so the shell's output and exit come back to the methods
    // below.
    PseudoTerminalProcess process{this};
    std::optional<int> exitStatus;

    void send(TerminalView&, std::span<const std::uint8_t> bytes) override { process.write(bytes); }
    // Ignores the columns and rows passed in and asks windowSize() instead, so there is one place
    // that turns the view's grid into rows first, columns second.
    void sizeChanged(TerminalView&, int, int) override { process.setWindowSize(windowSize()); }
    void processOutput(std::span<const std::uint8_t> bytes) override { view->feed(bytes); }
    void processExited(int status) override {
        // The status is stored before the view is told, so it can be read as soon as the view
        // shows the end.
        exitStatus = status;
        view->processTerminated();
    }
    PseudoTerminalWindowSize windowSize() override {
        return {static_cast<std::uint16_t>(view->rows()), static_cast<std::uint16_t>(view->columns()), 0, 0};
    }
};

// Resizes the view to a whole number of cells plus the scroll bar's preferred width, which is
// added whether or not the bar is visible. The view must have a QScrollBar child.
void sizeGrid(TerminalView& view, int columns, int rows) {
    const QSize cell = view.cellPixelSize();
    view.resize(columns * cell.width() + view.findChild<QScrollBar*>()->sizeHint().width(),
                rows * cell.height());
}

// Finds the first visible row that begins with the prefix; rfind from position 0 can match only
// there. A typed command follows the prompt on its row, so its echo is not mistaken for its
// output.
std::optional<int> rowStarting(const TerminalView& view, const std::string& prefix) {
    for (const auto& row : view.snapshot().visibleRows) {
        if (row.text.rfind(prefix, 0) == 0) {
            return row.row;
        }
    }
    return std::nullopt;
}

// Joins the visible rows with line ends, both for searching and as the message of a failed wait.
std::string screenText(const TerminalView& view) {
    std::string text;
    for (const auto& row : view.snapshot().visibleRows) {
        text += row.text + "\n";
    }
    return text;
}

class ShellInTerminalView : public ::testing::Test {
protected:
    QApplication& application = corvanta::testing::testApplication(); // before any widget member
    void SetUp() override {
        corvanta::testing::testApplication();
        // A prompt of the test's own, whichever account runs it: the shells' own prompts end in '#'
        // for root and in '%' or '$' for anyone else.
        corvanta::testing::writeFile(home / ".zshrc", std::string("PS1='") + prompt + "'\nunset RPS1\n");
        // Fixed native colours give the tests known values: text without a colour of its own must
        // come out as 0xE8E8E8.
        view.setNativeBackgroundColor(QColor(0x1E, 0x1E, 0x1E));
        view.setNativeForegroundColor(QColor(0xE8, 0xE8, 0xE8));
        // Set before the view learns of its delegate, because a size report leads through
        // windowSize() straight to this pointer.
        connection.view = &view;
        view.setTerminalDelegate(&connection);
        view.show();
        sizeGrid(view, 60, 14);
    }
    // Needed because the connection is destroyed before the view; without it the view would keep a
    // pointer to a delegate that is gone.
    void TearDown() override { view.setTerminalDelegate(nullptr); }

    // Starts the login shell in the given directory and returns normally only once the prompt is
    // on the screen. Text typed after that meets a shell that is ready to read it.
    void startShell(const std::string& directory) {
        auto environment = PseudoTerminalProcess::defaultEnvironment();
        const std::string folder = home.string();
        // The shell reads the test's start file, never the account's: zsh from ZDOTDIR, bash from
        // --rcfile, a POSIX shell from ENV.
        environment.insert(environment.begin(), std::string("HOME=").append(folder));
        environment.push_back(std::string("ZDOTDIR=").append(folder));
        environment.push_back(std::string("ENV=").append(folder).append("/.zshrc"));
        environment.push_back(std::string("PS1=") + prompt);
        const std::string shell = PseudoTerminalProcess::loginShell();
        // Plain -i suits a POSIX shell, which finds its start file through ENV. Bash accepts long
        // options only ahead of the single-letter ones, so --rcfile comes first, and it gets no -l
        // because a login bash reads its profile files instead of that file.
        std::vector<std::string> arguments = {"-i"};
        if (shell.ends_with("zsh"))
            arguments = {"-il"};
        else if (shell.ends_with("bash"))
            arguments = {"--rcfile", folder + "/.zshrc", "-i"};
        ASSERT_TRUE(connection.process.start(shell, arguments, environment, directory));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return screenText(view).find(prompt) != std::string::npos; }, 20000))
            << screenText(view);
    }

    // Each character as a key press carrying it as text, the way an input method delivers it.
    void type(const QString& text) {
        // The key code is 0, so the view has nothing but the event's text to go by; this carries
        // characters that have no key, such as 漢.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&view, &press);
        }
        // The text holds no line end, so Return follows as a key of its own and makes the shell
        // run the line.
        QTest::keyClick(&view, Qt::Key_Return);
    }

    // Stands between single quotes in the start file and is then read as a prompt by whichever
    // shell runs. It must therefore hold no single quote, and no backslash or percent sign that
    // bash or zsh would expand.
    static constexpr const char* prompt = "shell-ready> ";
    corvanta::testing::TemporaryDirectory home;
    TerminalView view;
    // Declared last and so destroyed first: the shell's process ends while the view it feeds and
    // the home folder it uses still exist.
    ShellConnection connection;
};

} // namespace

TEST_F(ShellInTerminalView, ColouredAndWideOutputReachesTheCells) {
    startShell(home.string());
    // The doubled backslashes leave \e and \n for the shell's printf to turn into control bytes,
    // so what the keys carry is plain text.
    type(QString::fromUtf8("printf '\\e[31mred\\e[0m 漢字\\n'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowStarting(view, "red ").has_value(); }, 15000))
        << screenText(view);
    const int row = *rowStarting(view, "red ");
    const auto snapshot = view.snapshot();
    const auto& cells = snapshot.visibleRows.at(static_cast<std::size_t>(row));
    // Counts bytes: "red " takes 4 and the two characters 3 each, 10 in all.
    EXPECT_EQ(cells.text.substr(0, 10), "red 漢字");
    // A wide character takes a cell of width 2 and then one of width 0, so the eight columns are
    // four narrow cells and two such pairs.
    EXPECT_EQ(std::vector<int>(cells.cellWidths.begin(), cells.cellWidths.begin() + 8),
              (std::vector<int>{1, 1, 1, 1, 2, 0, 2, 0}));
    EXPECT_EQ(view.cell(row, 0).foreground, QColor(0xCD, 0x31, 0x31));
    EXPECT_EQ(view.cell(row, 4).foreground, QColor(0xE8, 0xE8, 0xE8));
    // The second wide character starts at column 6: four narrow cells, then two columns for the
    // first one.
    EXPECT_EQ(view.cell(row, 6).text, QString::fromUtf8("字"));
}

TEST_F(ShellInTerminalView, AResizeReachesTheShell) {
    startShell(home.string());
    // The shell is already running, so the new size can reach it only by way of sizeChanged() and
    // setWindowSize(). stty then prints rows first, "11 47".
    sizeGrid(view, 47, 11);
    type("stty size");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowStarting(view, "11 47").has_value(); }, 15000))
        << screenText(view);
    // exit without a number passes on the status of the last command, here the successful stty,
    // hence the 0 below.
    type("exit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.exitStatus.has_value(); }, 15000));
    EXPECT_EQ(*connection.exitStatus, 0);
}

TEST_F(ShellInTerminalView, AColouredListingAsTheUserSeesIt) {
    corvanta::testing::TemporaryDirectory project;
    std::filesystem::create_directory(project.path() / "Sources");
    std::filesystem::create_directory(project.path() / "Tests");
    corvanta::testing::writeFile(project / "README.md", "# readme\n");
    corvanta::testing::writeFile(project / "build.sh", "#!/bin/sh\n");
    // Replaces the whole mode with 0700. The execute bits make ls treat the script as a program,
    // which it may colour differently from a plain file.
    std::filesystem::permissions(project.path() / "build.sh", std::filesystem::perms::owner_all);
    corvanta::testing::writeFile(project / "release.tar.gz", "");
    corvanta::testing::writeFile(project / "漢字.txt", "");
    std::filesystem::create_symlink("README.md", project.path() / "LINK");
    startShell(project.string());
    // ls writes to a pipe here, so colours have to be forced. The empty time format keeps dates
    // out of the listing, and tail drops the "total" line.
    type("ls -l --color=always --time-style=+ | tail -n +2");
    type(QString::fromUtf8("printf '\\e[1;32mbold green\\e[0m \\e[4munderlined\\e[0m \\e[7minverse\\e[0m "
                           "\\e[38;2;255;140;0mtrue colour\\e[0m\\n'"));
    // The shell runs the two commands in order, so once the second one's output is visible the
    // listing is complete as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowStarting(view, "bold green").has_value(); }, 15000))
        << screenText(view);
    const auto listing = screenText(view);
    EXPECT_NE(listing.find("Sources"), std::string::npos) << listing;
    EXPECT_NE(listing.find("漢字.txt"), std::string::npos) << listing;
    // Saves the drawn view as a picture for a person to look at; the test itself checks only that
    // the file could be written.
    const QImage image = view.grab().toImage();
    ASSERT_TRUE(image.save(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/TerminalViewColouredLs.png")));
}
