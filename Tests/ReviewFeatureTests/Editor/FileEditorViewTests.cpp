// The open-file view on real files in temporary worktrees: byte-exact round trips through the editor,
// the refusals with nothing written, saving on leaving without overwriting an agent's change, changed
// lines from a real git repository, and waiting edits answered through the real edit spool.

#include "CorvantaData/Agents/ExternalEditSpool.h"
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaUI/RichText/CodeBlockLabel.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "ReviewFeature/Editor/LineNumberRuler.h"
#include "ReviewFeature/Editor/WorktreeFilePath.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/TestApplication.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Each test works in a temporary folder of its own, whose "repo" subfolder is the worktree;
// whatever lies beside it counts as outside. A test writes a file, opens a view on it with open()
// or builds a Setup by hand, edits through retype() or setContent(), then saves or leaves and
// compares the bytes on disk. GoogleTest builds a new fixture object for each test, so only the
// process-wide error log carries over, and logMark deals with that.
class FileEditorViewTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made, so that call comes first.
    // The worktree folder has to exist before a test writes files into it.
    void SetUp() override {
        corvanta::testing::testApplication();
        fs::create_directory(worktree());
    }

    // The worktree is one level below the temporary folder, so that paths such as "../sibling.txt"
    // lead to real files the tests may create.
    std::string worktree() const { return folder / "repo"; }
    std::string file(const std::string& name) const { return worktree() + "/" + name; }
    // The folder lies outside the worktree, and the fixture does not create it: the test that
    // lists it relies on the save having made it.
    std::string unsavedCopies() const { return folder / "unsaved-edits"; }

    // Builds the view as for an ordinary file of the worktree and returns it once the file is
    // loaded, so a test can read content() at once. No language and no changed lines are set here;
    // tests that need those build their own Setup. The given path may be missing or refused, and
    // the view is still made.
    std::unique_ptr<FileEditorView> open(const std::string& given) {
        FileEditorView::Setup setup;
        setup.path = WorktreeFilePath::resolve(worktree(), given);
        setup.title = given;
        setup.editorSettings = [] { return EditorConfigSettings{}; };
        setup.showsClose = true;
        setup.onClose = [] {};
        setup.worktreePath = worktree();
        setup.givenPath = given;
        setup.unsavedCopies = unsavedCopies();
        auto view = std::make_unique<FileEditorView>(std::move(setup), defaults);
        appear(*view);
        return view;
    }

    // Shows the view and waits for its file, which is read off the main thread.
    static void appear(FileEditorView& view) {
        // The wait keeps the event loop running, so a result read on another thread can reach the
        // view. The 15 seconds are an upper limit, not a delay: the wait ends as soon as
        // isLoaded() holds.
        view.appear();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.isLoaded(); }, 15000));
    }

    // Types over one line of the editor, as a user would.
    static void retype(FileEditorView& view, int line, const QString& text) {
        QTextBlock block = view.editor().textView().document()->findBlockByNumber(line);
        QTextCursor cursor(block);
        // EndOfBlock stops before the break between two blocks, so the insertion replaces the
        // line's text and leaves its line ending alone.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

    bool logged(const std::string& message) const {
        // The log is shared by the whole process, so entries up to logMark, left by earlier tests,
        // are passed over. The message only has to occur somewhere in an entry.
        for (const auto& entry : ErrorLog::shared().entries())
            if (entry.id > logMark && entry.message.find(message) != std::string::npos)
                return true;
        return false;
    }

    // Views are locals of the test body, so they are destroyed before this folder and the
    // defaults, which belong to the fixture.
    TemporaryDirectory folder;
    InMemoryUserDefaults defaults;
    // The newest id at the time the fixture is made, or 0 for an empty log. This relies on new
    // entries going to the back with growing ids.
    std::int64_t logMark = ErrorLog::shared().entries().empty() ? 0 : ErrorLog::shared().entries().back().id;
};

TEST_F(FileEditorViewTest, EditingOneLineChangesOnlyThatLinesBytes) {
    // The line counts from zero, and before and after are the whole file, byte for byte.
    struct Case {
        const char* name;
        std::string before;
        int line;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"lf", "one\ntwo\nthree\n", 1, "one\nEDITED\nthree\n"},
        {"crlf", "one\r\ntwo\r\nthree\r\n", 1, "one\r\nEDITED\r\nthree\r\n"},
        {"cr", "one\rtwo\rthree\r", 1, "one\rEDITED\rthree\r"},
        {"mixed", "one\r\ntwo\nthree\rfour\r\n", 2, "one\r\ntwo\nEDITED\rfour\r\n"},
        {"nbsp",
         "a\xC2\xA0"
         "b\ntwo\n",
         1,
         "a\xC2\xA0"
         "b\nEDITED\n"},
        {"no final newline", "one\r\ntwo", 0, "EDITED\r\ntwo\r\n"},
        {"bom",
         "\xEF\xBB\xBF"
         "one\r\ntwo\r\n",
         1,
         "\xEF\xBB\xBF"
         "one\r\nEDITED\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        writeFile(file("f.txt"), row.before);
        auto view = open("f.txt");
        // Loading turns the file's line endings into text blocks, and that alone must not count as
        // an edit.
        EXPECT_FALSE(view->isDirty());
        retype(*view, row.line, QStringLiteral("EDITED"));
        ASSERT_TRUE(view->isDirty());
        ASSERT_TRUE(view->saveButton().isEnabled());
        EXPECT_TRUE(view->save());
        // Compared as raw bytes, so a changed line ending, a lost byte order mark or a
        // non-breaking space turned into a plain space would show.
        EXPECT_EQ(readFile(file("f.txt")), row.after);
        EXPECT_EQ(view->status(), "Saved.");
        EXPECT_FALSE(view->saveButton().isEnabled());
    }
}

// The buffer follows typing without being copied at each key: whether it differs from the file, and
// what it holds, are right after edits that change the length, keep it, or come back to the file.
TEST_F(FileEditorViewTest, TypedEditsAreDirtyExactlyWhenTheTextDiffersFromTheFile) {
    // dirty and content are what the view must report right after the edit, with nothing saved in
    // between.
    struct Case {
        const char* name;
        std::function<void(QTextCursor&)> edit;
        bool dirty;
        std::string content;
    };
    // Makes an edit that replaces "removing" characters at a position with a text; with 0 the
    // selection is empty and the edit is a pure insertion. The inner lambda must capture by copy,
    // because it runs after at() has returned and its parameters are gone.
    auto at = [](int position, const QString& text, int removing = 0) {
        return [=](QTextCursor& cursor) {
            cursor.setPosition(position);
            cursor.setPosition(position + removing, QTextCursor::KeepAnchor);
            cursor.insertText(text);
        };
    };
    // Typing "z" over "a" keeps the length, so comparing lengths is not enough to find the
    // difference. Typing "a" over "a" is an edit that leaves the text equal, so the view must be
    // clean. In the last row "abc" becomes "abyyc" and two deletions bring "abc" back.
    const std::vector<Case> cases = {
        {"longer", at(3, QStringLiteral("x")), true, "abcx\u00e9\n"},
        {"same length, other text", at(0, QStringLiteral("z"), 1), true, "zbc\u00e9\n"},
        {"same text typed over", at(0, QStringLiteral("a"), 1), false, "abc\u00e9\n"},
        {"typed and taken back",
         [](QTextCursor& cursor) {
             cursor.setPosition(2);
             cursor.insertText(QStringLiteral("yy"));
             cursor.deletePreviousChar();
             cursor.deletePreviousChar();
         },
         false, "abc\u00e9\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The accented letter is one unit in the editor's text but two bytes in the file, so a
        // buffer that mixed up the two kinds of position would go wrong after it.
        writeFile(file("d.txt"), "abc\u00e9\n");
        auto view = open("d.txt");
        QTextCursor cursor(view->editor().textView().document());
        row.edit(cursor);
        // No events are processed between the edit and these checks, so the state must be right as
        // soon as the edit returns.
        EXPECT_EQ(view->isDirty(), row.dirty);
        EXPECT_EQ(view->saveButton().isEnabled(), row.dirty);
        EXPECT_EQ(view->content(), row.content);
    }
}

TEST_F(FileEditorViewTest, RefusedFilesAreNeverWritten) {
    // The byte E9 announces a three-byte UTF-8 sequence, but a line feed follows, so the file is
    // not valid UTF-8.
    writeFile(file("latin1.txt"), "caf\xE9\n");
    ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
    fs::create_directory(folder / "outside");
    writeFile(folder / "outside/secret.txt", "secret\n");
    // One link is the file itself and the other is a folder on the way to it. "out/secret.txt"
    // looks like a path inside the worktree and turns out to lie elsewhere only once the link is
    // followed.
    fs::create_symlink(folder / "outside/secret.txt", file("escape.txt"));
    fs::create_symlink(folder / "outside", file("out"));
    writeFile(folder / "sibling.txt", "sibling\n");

    // given is what the user asks for, while onDisk is where a write would land once links and
    // ".." are followed.
    struct Case {
        std::string given;
        std::string onDisk; // the path that must keep its bytes
        const char* report; // on opening, when the path is refused
    };
    // The first two rows have no report because their paths are inside the worktree; it is the
    // content or the kind of file that is refused.
    const std::vector<Case> cases = {
        {"latin1.txt", file("latin1.txt"), nullptr},
        {"pipe", file("pipe"), nullptr},
        {"escape.txt", folder / "outside/secret.txt", "Refusing to open a path outside the worktree."},
        {"out/secret.txt", folder / "outside/secret.txt", "Refusing to open a path outside the worktree."},
        {"../sibling.txt", folder / "sibling.txt", "Refusing to open a path outside the worktree."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.given);
        // Reading a named pipe with no writer would block the test, so a pipe gets an empty string
        // and is checked by its kind instead.
        const std::string before = fs::is_fifo(row.onDisk) ? "" : readFile(row.onDisk);
        auto view = open(row.given); // a named pipe must not block here
        if (row.report) {
            EXPECT_TRUE(logged(row.report));
        }
        EXPECT_EQ(view->content(), "");
        // setContent() puts text in even where the file was refused, so the refusal to write has
        // to come from save() itself and not only from a read-only text view.
        view->setContent("typed over\n");
        EXPECT_FALSE(view->save());
        EXPECT_EQ(view->status(), "Not saved.");
        // Leaving is the second way to a write, since it saves unsaved text, so it must refuse as
        // well.
        view->leave();
        if (fs::is_fifo(row.onDisk)) {
            // The pipe must still be a pipe: a save that put a regular file in its place would
            // fail here.
            EXPECT_TRUE(fs::is_fifo(row.onDisk));
        } else {
            EXPECT_EQ(readFile(row.onDisk), before);
        }
    }
    // Opened afresh, because the view in the loop already had text put into it and a failed save
    // behind it.
    auto unreadable = open("latin1.txt");
    EXPECT_TRUE(unreadable->editor().textView().isReadOnly());
    ASSERT_TRUE(unreadable->notice());
    EXPECT_NE(unreadable->notice()->find("UTF-8"), std::string::npos);
    EXPECT_FALSE(unreadable->saveButton().isEnabled());
}

TEST_F(FileEditorViewTest, AMissingFileStartsEmptyAndSavingCreatesIt) {
    // Neither the file nor its "docs" folder exists yet, and opening still gives an empty buffer
    // without a notice. The folder is made just before the save, so the save has only the file to
    // create.
    auto view = open("docs/new.md");
    EXPECT_EQ(view->content(), "");
    EXPECT_FALSE(view->notice());
    fs::create_directory(file("docs"));
    // The trailing spaces are dropped and a final newline is added on saving, and the buffer then
    // takes on the same cleaned text.
    view->setContent("# Title  ");
    EXPECT_TRUE(view->save());
    EXPECT_EQ(readFile(file("docs/new.md")), "# Title\n");
    EXPECT_EQ(view->content(), "# Title\n");
}

TEST_F(FileEditorViewTest, FilesAboveTheBoundAreRefusedBeforeReading) {
    struct Case {
        const char* name;
        std::uintmax_t size;
    };
    // The first size is the smallest above the bound. The second, 68,719,476,736 bytes, could
    // hardly be read into memory, so the view has to decide by the size alone. The cast makes the
    // shift run in a wide type, as 64 << 30 does not fit an int.
    const std::vector<Case> cases = {
        {"one byte too many", EditorFile::maximumBytes + 1},
        {"64 GiB, sparse", std::uintmax_t(64) << 30},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The file has to exist before resize_file can grow it, and writing it empty also resets
        // the size left by the row before.
        writeFile(file("notes.md"), "");
        fs::resize_file(file("notes.md"), row.size); // sparse: no block is written
        auto view = open("notes.md");
        EXPECT_TRUE(view->content().empty());
        ASSERT_TRUE(view->notice());
        EXPECT_EQ(*view->notice(), "Read-only: it is larger than 8 MiB.");
        EXPECT_TRUE(view->editor().textView().isReadOnly());
        view->leave();
        // The size still stands after leave(), so the empty buffer of a refused file was not
        // written over it.
        EXPECT_EQ(fs::file_size(file("notes.md")), row.size);
    }
}

TEST_F(FileEditorViewTest, AFileReplacedSinceReadingIsWrittenOverOnlyBySavingAgain) {
    writeFile(file("a.txt"), "one\n");
    auto view = open("a.txt");
    view->setContent("mine\n");
    // An agent rewrites the file the usual way: a new file renamed over the old one.
    writeFile(file("a.txt.new"), "agent\n");
    // The rename puts a different file at the same path in one step, so the view must notice the
    // exchange when it saves, not just when it opens.
    fs::rename(file("a.txt.new"), file("a.txt"));

    // The first save only reports: the agent's text stays on disk, the user's text stays in the
    // buffer, and the notice says why. The second save counts as the user's decision to write over
    // it.
    EXPECT_FALSE(view->save());
    EXPECT_EQ(readFile(file("a.txt")), "agent\n");
    EXPECT_EQ(view->status(), "Not saved.");
    ASSERT_TRUE(view->notice());
    EXPECT_NE(view->notice()->find("another file has taken its place"), std::string::npos);
    EXPECT_TRUE(logged("another file has taken its place"));
    EXPECT_EQ(view->content(), "mine\n");

    // Saving again writes over it, and keeps what the agent wrote in a copy the notice names.
    EXPECT_TRUE(view->save());
    EXPECT_EQ(readFile(file("a.txt")), "mine\n");
    ASSERT_TRUE(view->notice());
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(unsavedCopies()))
        kept.push_back(entry.path());
    // An assertion that ends the test, because kept[0] is used right after it.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0].string()), "agent\n");
    // The notice has to hold the full path of the copy, since that is how the user finds the
    // agent's text again.
    EXPECT_NE(view->notice()->find(kept[0].string()), std::string::npos) << *view->notice();
}

TEST_F(FileEditorViewTest, ChangedLineBarsComeFromGitAfterOpeningAndSaving) {
    corvanta::testing::git(worktree(), {"init", "-q"});
    writeFile(file("a.txt"), "a\nb\nc\nd\n");
    corvanta::testing::git(worktree(), {"add", "a.txt"});
    // The name and address are passed with the command, so the commit does not depend on the git
    // configuration of the machine.
    corvanta::testing::git(worktree(), {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "one"});
    writeFile(file("a.txt"), "a\nB\nc\nd\n");

    auto git = std::make_shared<GitClient>(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    FileEditorView::Setup setup;
    setup.path = file("a.txt");
    setup.title = "a.txt";
    setup.editorSettings = [] { return EditorConfigSettings{}; };
    // The callback holds the client through a shared pointer and the root as a copy, so it can run
    // again later, as after a save, without leaning on this function's variables.
    setup.changedLines = [git, root = worktree()] {
        std::set<int> lines;
        for (const auto& range : git->changedLineNumbers(root, "a.txt").ranges())
            for (auto line = range.first; line <= range.last; ++line)
                lines.insert(static_cast<int>(line));
        return lines;
    };
    setup.worktreePath = worktree();
    setup.givenPath = "a.txt";
    FileEditorView view(std::move(setup), defaults);
    appear(view);
    // The bars may arrive after the text, so a loaded view is not enough and the test waits for
    // them separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.editor().ruler().changedLines() == std::set<int>{2}; }));

    retype(view, 3, QStringLiteral("D"));
    // Gives work queued by the typing a chance to run; without it, the next check could pass
    // merely because a refresh had not happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.editor().ruler().changedLines(), std::set<int>{2}) << "marks do not follow typing";
    EXPECT_TRUE(view.save());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.editor().ruler().changedLines() == std::set<int>{2, 4}; }));
}

// Adds a real edit spool to the fixture. request() drops a request file into it and returns the
// edit the spool reads from that file, waitingOn() turns the edit into a view's Setup, and
// answer() reads what finish() left for the waiting process.
class WaitingEditTest : public FileEditorViewTest {
protected:
    // The JSON is put together by plain joining, so the path must hold no quotes or backslashes.
    // The process id is the test's own, which names a process sure to be running as long as the
    // test does.
    ExternalEdit request(const std::string& id, const std::string& path) {
        // An existing folder is no error here, so a test may make more than one request.
        fs::create_directory(folder / "spool");
        writeFile(folder / ("spool/" + id + ".request"),
                  "{\"path\":\"" + path + "\",\"workingDirectory\":\"" + worktree() +
                      "\",\"processIdentifier\":" + std::to_string(getpid()) + "}");
        for (const auto& edit : spool.pending())
            if (edit.id == id)
                return edit;
        // GoogleTest reports the exception as a failure of the test, so no caller has to handle a
        // missing edit.
        throw std::runtime_error("request not pending");
    }
    // The answer file holds "0" when the edit was saved and "1" when it was abandoned.
    std::string answer(const std::string& id) const { return readFile(folder / ("spool/" + id + ".done")); }

    // The folder belongs to the base class and so exists before this member is built from its
    // path. The spool subfolder does not exist yet; request() makes it.
    ExternalEditSpool spool{folder / "spool"};
};

TEST_F(WaitingEditTest, CancelAnswersAbandonedAndLeavesTheFile) {
    writeFile(file("COMMIT_EDITMSG"), "draft\n");
    auto edit = request("cancel", file("COMMIT_EDITMSG"));
    int answers = 0;
    // The callback refers to edit and answers, both declared before the view, so they outlive it.
    FileEditorView view(FileEditorView::waitingOn(edit,
                                                  [&](bool saved) {
                                                      ++answers;
                                                      spool.finish(edit.id, saved);
                                                  }),
                        defaults);
    appear(view);
    // isHidden() tells whether a widget was hidden on purpose. isVisible() would be false for each
    // of them, because this view is never shown.
    EXPECT_FALSE(view.waitingLabel().isHidden());
    EXPECT_TRUE(view.closeButton().isHidden());
    EXPECT_TRUE(view.moveButton().isHidden());
    view.setContent("typed\n");
    view.cancelButton().click();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer("cancel"), "1");
    // The buffer still holds "typed", which leaving would normally save. After a cancel it must
    // not, so the draft stays as it was.
    view.leave();
    EXPECT_EQ(readFile(file("COMMIT_EDITMSG")), "draft\n");
}

TEST_F(WaitingEditTest, SaveAndCloseWritesCleanedTextThenAnswersSaved) {
    writeFile(file("git-rebase-todo"), "pick 1 one\r\n");
    auto edit = request("save", file("git-rebase-todo"));
    int answers = 0;
    FileEditorView view(FileEditorView::waitingOn(edit,
                                                  [&](bool saved) {
                                                      ++answers;
                                                      spool.finish(edit.id, saved);
                                                  }),
                        defaults);
    appear(view);
    // Trailing spaces are typed on purpose: the save strips them but keeps the line's CRLF, giving
    // "drop 1 one\r\n".
    retype(view, 0, QStringLiteral("drop 1 one  "));
    view.saveAndCloseButton().click();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer("save"), "0");
    EXPECT_EQ(readFile(file("git-rebase-todo")), "drop 1 one\r\n");
}

// The agent swaps the file for a link to one of the user's own files after it was read.
TEST_F(WaitingEditTest, ASaveNeverWritesThroughALinkPlantedAfterReading) {
    // The target stands beside the worktree, as a file of the user's that no save from here may
    // reach.
    fs::create_directory(folder / "home");
    const std::string bashrc = folder / "home/.bashrc";
    struct Case {
        const char* name;
        bool waiting;
        std::string path;
    };
    // The two rows take different ways into the view, waitingOn() and open(), and different
    // buttons out of it, but the same refusal must hold for both.
    const std::vector<Case> cases = {
        {"waiting edit", true, file(".git/worktrees/task/COMMIT_EDITMSG")},
        {"worktree file", false, file("notes.txt")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Nothing has made the folders of the ".git" path yet, as this test does not set up a
        // repository.
        fs::create_directories(fs::path(row.path).parent_path());
        writeFile(row.path, "draft\n");
        writeFile(bashrc, "export PATH\n");
        int answers = 0;
        std::unique_ptr<FileEditorView> view;
        if (row.waiting) {
            view = std::make_unique<FileEditorView>(
                FileEditorView::waitingOn(request("link", row.path), [&](bool) { ++answers; }), defaults);
            appear(*view);
        } else {
            view = open("notes.txt");
        }
        ASSERT_EQ(view->content(), "draft\n");
        view->setContent("Subject\n");

        // From here the path is a link. Opening it for writing in the plain way would follow the
        // link and empty the target.
        fs::remove(row.path);
        fs::create_symlink(bashrc, row.path);
        if (row.waiting)
            view->saveAndCloseButton().click();
        else
            EXPECT_FALSE(view->save());

        EXPECT_EQ(readFile(bashrc), "export PATH\n");
        // The link must still be there as well: the save neither wrote through it nor replaced it
        // with a file.
        EXPECT_TRUE(fs::is_symlink(row.path));
        // A failed save must not answer the waiting edit, or the process behind it would go on as
        // if the text had been written.
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(view->status(), "Not saved.");
        ASSERT_TRUE(view->notice());
        EXPECT_NE(view->notice()->find("link"), std::string::npos);
        EXPECT_EQ(view->content(), "Subject\n");
        if (!row.waiting) {
            // The user sees why Save did nothing: the notice is drawn whole in the view's header, in
            // a pane of the utility column's width.
            view->resize(480, 240);
            // Visibility and the label's final size are only known once the view is shown and laid
            // out.
            view->show();
            // The label is found by its text, which also proves that the header shows the very
            // words notice() returns.
            QLabel* shown = nullptr;
            for (auto* label : view->findChildren<QLabel*>())
                if (label->text().toStdString() == *view->notice())
                    shown = label;
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }));
            auto picture = corvanta::testing::snapshot(*view, QStringLiteral("FileEditorLinkedOutside"));
            corvanta::testing::expectDrawn(picture, *view, {shown}, "FileEditorLinkedOutside");
            // A long text that does not wrap would force a larger minimum width on the view. One
            // that wraps needs at least heightForWidth() of height, or its last lines are cut off.
            EXPECT_LE(view->width(), 480) << "the notice widens the editor";
            EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << "the notice is cut short";
        }
        // Still refused when asked again, and on leaving.
        EXPECT_FALSE(view->save());
        // Saving again is how the user accepts a file replaced by another, but a link stays
        // refused however often it is asked for.
        view->leave();
        EXPECT_EQ(readFile(bashrc), "export PATH\n");
        fs::remove(row.path);
    }
}

TEST_F(FileEditorViewTest, HeaderRowWithAChangedBar) {
    corvanta::testing::git(worktree(), {"init", "-q"});
    writeFile(file("README.md"), "# Corvanta\n\nA workbench.\n");
    corvanta::testing::git(worktree(), {"add", "README.md"});
    corvanta::testing::git(worktree(), {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "one"});
    writeFile(file("README.md"), "# Corvanta\n\nA workbench for agents.\n");

    FileEditorView::Setup setup;
    setup.path = file("README.md");
    setup.title = "README.md";
    setup.language = languageForPath("README.md");
    setup.editorSettings = [] { return EditorConfigSettings{}; };
    setup.changedLines = [] { return std::set<int>{3}; };
    setup.showsClose = true;
    setup.onClose = [] {};
    setup.move = FileEditorView::PaneMove{[] {}, "arrow.right.square", "Move to the utility pane"};
    setup.worktreePath = worktree();
    setup.givenPath = "README.md";
    FileEditorView view(std::move(setup), defaults);
    // A set size keeps the picture's dimensions the same from run to run.
    view.resize(640, 240);
    view.show();
    appear(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.editor().ruler().changedLines() == std::set<int>{3}; }));
    // An unsaved edit is what enables Save, so the header is drawn with its button active.
    retype(view, 0, QStringLiteral("# Corvanta!"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.markdownToggle().isHidden());
    EXPECT_TRUE(view.saveButton().isEnabled());
    QDir pictures(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png"));
    pictures.mkpath(QStringLiteral("."));
    // The picture is for looking at: the test only requires that it could be drawn and written.
    EXPECT_TRUE(view.grab().save(pictures.filePath(QStringLiteral("FileEditorView.png"))));
}

} // namespace

namespace {

// The extension counts whatever its case, but it has to match whole and follow a dot, so
// "readme.mdx" and a file named just "md" are not Markdown.
TEST(FileEditorViewTitle, MarkdownTitles) {
    for (const char* title : {"NOTES.MD", "guide.Markdown", "docs/a.md"})
        EXPECT_TRUE(FileEditorView::countsAsMarkdown(title)) << title;
    for (const char* title : {"readme.mdx", "md", "notes.txt"})
        EXPECT_FALSE(FileEditorView::countsAsMarkdown(title)) << title;
}

TEST_F(FileEditorViewTest, MarkdownToggleSwapsTheSourceForTheRendering) {
    // The one fenced block becomes the one CodeBlockLabel that is looked for below.
    writeFile(file("NOTES.MD"), "# Notes\n\n```\nmake notes\n```\n");
    defaults.set("codeFontName", "DejaVu Sans Mono");
    defaults.set("codeFontSize", 17.0);
    auto view = open("NOTES.MD");
    ASSERT_FALSE(view->markdownToggle().isHidden());
    // The symbol shows what a click leads to: rich text while the source is shown, plain text
    // while the rendering is.
    EXPECT_EQ(view->markdownToggle().property("symbol").toString(), "doc.richtext");
    view->markdownToggle().click();
    EXPECT_TRUE(view->rendersMarkdown());
    EXPECT_EQ(view->markdownToggle().property("symbol").toString(), "doc.plaintext");
    // The rendering's code is in the user's code font, as the source is.
    auto blocks = view->findChildren<CodeBlockLabel*>();
    ASSERT_EQ(blocks.size(), 1);
    // The expected family comes from CodeStyle with the same defaults and not from a literal, so
    // the check holds whatever family CodeStyle settles on.
    EXPECT_EQ(blocks[0]->font().family(), CodeStyle(defaults).font().family());
    EXPECT_EQ(blocks[0]->font().pointSizeF(), 17);
    // The file does not exist, which does not matter: the name alone is enough to hide the toggle.
    EXPECT_TRUE(open("plain.txt")->markdownToggle().isHidden());
}

TEST_F(FileEditorViewTest, SavedClearsOnTypingWhileNotSavedStays) {
    // The first line has trailing spaces the user never touches. Saving cleans the whole text, so
    // "a  \nbc" comes back as "a\nbc\n".
    writeFile(file("a.txt"), "a  \nb");
    auto view = open("a.txt");
    view->setContent("a  \nbc");
    EXPECT_TRUE(view->save());
    EXPECT_EQ(view->content(), "a\nbc\n") << "the buffer shows the cleaned text";
    EXPECT_EQ(view->status(), "Saved.");
    view->setContent("a\nbcd\n");
    // "Saved." would no longer be true once the text differs from the file again, so the next edit
    // clears it. "Not saved." stays true while the user goes on typing, so it stays.
    EXPECT_FALSE(view->status());

    auto outside = open("../x.txt");
    outside->setContent("typed\n");
    EXPECT_FALSE(outside->save());
    EXPECT_TRUE(logged("Refusing to write a path outside the worktree."));
    outside->setContent("typed more\n");
    EXPECT_EQ(outside->status(), "Not saved.");
}

} // namespace
