// Editor panes over a real repository: the stored file and its consumed-once line, the older keys,
// focus requests, waiting edits answered once, moves, and the going-away save.

#include "CorvantaUI/Status/ErrorLog.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "ReviewFeatureTests/Editor/EditorPaneRig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <functional>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

using EditorPaneTest = EditorPaneRig;

// Inserts through a cursor of its own on the document, so neither focus nor key events are needed.
// Inserting empty text leaves the document as it was, which the row with nothing typed relies on.
void typeAtEnd(FileEditorView& view, const QString& text) {
    auto& editor = view.editor().textView();
    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

// The id is what tells edits apart, and it names the ".done" file that the answer helper reads, so
// a test needs a fresh id for each edit it wants answered.
ExternalEdit editOf(const std::string& id, const std::string& path) {
    ExternalEdit edit;
    edit.id = id;
    edit.path = path;
    edit.workingDirectory = std::filesystem::path(path).parent_path();
    edit.processIdentifier = 1;
    return edit;
}

// The stored line is a one-time instruction: the first pane jumps to 7 and overwrites it with 0,
// so the second pane opens the same file with no line.
TEST_F(EditorPaneTest, AStoredFileOpensAtItsLineOnceAndAgainWithoutAJump) {
    write("src/main.c", std::string(60, '\n'));
    const auto pathKey = fileKey(EditorPaneRole::centre, "editorFilePath", repository);
    const auto lineKey = fileKey(EditorPaneRole::centre, "editorFileLine", repository);
    defaults.set(pathKey, UserDefaults::Value(std::string("src/main.c")));
    defaults.set(lineKey, UserDefaults::Value(std::int64_t(7)));
    {
        auto shown = pane(EditorPaneRole::centre);
        ASSERT_TRUE(shown->target());
        EXPECT_EQ(*shown->target(), (FinderResult{"src/main.c", 7, std::nullopt}));
        ASSERT_NE(shown->fileView(), nullptr);
        EXPECT_EQ(shown->fileView()->path(), repository + "/src/main.c");
        // The line is used up by storing 0, not by removing the key, which the next check
        // confirms.
        EXPECT_EQ(defaults.integer(lineKey), 0);
        EXPECT_TRUE(defaults.contains(lineKey));
        EXPECT_TRUE(shown->emptyState()->isHidden());
    }
    // Another worktree was shown meanwhile; this one's pane is built again.
    auto again = pane(EditorPaneRole::centre);
    ASSERT_TRUE(again->target());
    EXPECT_EQ(*again->target(), (FinderResult{"src/main.c", std::nullopt, std::nullopt}));

    // Lines of 0 or below mean no jump.
    for (std::int64_t line : {0, -3}) {
        defaults.set(lineKey, UserDefaults::Value(line));
        auto shown = pane(EditorPaneRole::centre);
        ASSERT_TRUE(shown->target());
        EXPECT_EQ(shown->target()->line, std::nullopt) << line;
    }
}

// The older pair holds one worktree and one path for the whole role, so a pane of the same role
// over another repository must compare the worktree before it takes the path.
TEST_F(EditorPaneTest, TheOlderKeysOpenTheirFileForTheirWorktreeOnly) {
    write("docs/notes.txt", "notes\n");
    const std::string other = fixture.sandbox.makeRepository("other").path;
    defaults.set("editorFileWorktree.centre", UserDefaults::Value(repository));
    defaults.set("editorFilePath.centre", UserDefaults::Value(std::string("docs/notes.txt")));
    auto shown = pane(EditorPaneRole::centre);
    ASSERT_TRUE(shown->target());
    EXPECT_EQ(shown->target()->file, "docs/notes.txt");
    EXPECT_EQ(ready(shown->fileView()).content(), "notes\n");

    // Same role and same store as the pane above; the worktree alone makes this one come up empty.
    auto elsewhere = pane(EditorPaneRole::centre, other);
    EXPECT_FALSE(elsewhere->target());
    EXPECT_FALSE(elsewhere->emptyState()->isHidden());

    // Closed (the new key holds the empty text): the older keys are not read.
    defaults.set(fileKey(EditorPaneRole::centre, "editorFilePath", repository),
                 UserDefaults::Value(std::string()));
    auto closed = pane(EditorPaneRole::centre);
    EXPECT_FALSE(closed->target());
    EXPECT_EQ(closed->fileView(), nullptr);
    EXPECT_FALSE(closed->emptyState()->isHidden());
}

// Both panes watch the same store, but each reads the keys of its own role, so a request for the
// utility pane leaves the centre pane empty.
TEST_F(EditorPaneTest, ARaisedFileRequestOpensTheStoredFileOfThisRoleAndWorktree) {
    write("a.txt", "a\n");
    write("b.txt", "b\n");
    auto utility = pane(EditorPaneRole::utility);
    auto centre = pane(EditorPaneRole::centre);
    EXPECT_FALSE(utility->target());
    defaults.set(fileKey(EditorPaneRole::utility, "editorFilePath", repository),
                 UserDefaults::Value(std::string("b.txt")));
    defaults.set(fileKey(EditorPaneRole::utility, "editorFileLine", repository),
                 UserDefaults::Value(std::int64_t(2)));
    // The counter is raised last because it is what makes the pane read the path and line; raised
    // earlier, it would find them unset. The target is checked with no event loop turn between, so
    // the pane has to react within this call.
    defaults.set("editorFileRequest.utility", UserDefaults::Value(std::int64_t(1)));
    ASSERT_TRUE(utility->target());
    EXPECT_EQ(*utility->target(), (FinderResult{"b.txt", 2, std::nullopt}));
    EXPECT_FALSE(centre->target());
}

// The counter is set before the pane exists, so the pane must find the request while it is being
// built or shown, not through a change notice.
TEST_F(EditorPaneTest, AFocusRequestLeftForTheRoleFocusesTheFieldOfANewPane) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
    defaults.set("finderFocusRequest.utility", UserDefaults::Value(std::int64_t(3)));
    auto shown = pane(EditorPaneRole::utility);
    // Focus is tracked per window, so the pane has to live in the same window as the field that
    // later competes with it. Setting a parent hides a widget, hence the second show.
    shown->setParent(&window);
    shown->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == shown->finderField(); }));

    // Handled once: focus elsewhere stays until the counter moves again.
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->show();
    elsewhere->setFocus();
    // The other role's counter moves here, and the events are processed so that a pane listening
    // to the wrong key would have time to steal the focus.
    defaults.set("finderFocusRequest.centre", UserDefaults::Value(std::int64_t(9)));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.focusWidget(), elsewhere);
    defaults.set("finderFocusRequest.utility", UserDefaults::Value(std::int64_t(4)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == shown->finderField(); }));
}

// Follows one pane through two edits: the first is cancelled and answered "1", the second saved
// and answered "0". The file view is destroyed while an edit waits and built again from disk
// afterwards, so its unsaved text has to be written before the edit takes over.
TEST_F(EditorPaneTest, AWaitingEditTakesThePaneUntilFinishedAndIsAnsweredOnce) {
    write("open.txt", "first\n");
    write("COMMIT_EDITMSG", "message\n");
    defaults.set(fileKey(EditorPaneRole::utility, "editorFilePath", repository),
                 UserDefaults::Value(std::string("open.txt")));
    defaults.set("finderQuery.utility", UserDefaults::Value(std::string("open")));
    auto shown = pane();
    ASSERT_NE(shown->fileView(), nullptr);
    typeAtEnd(ready(shown->fileView()), "unsaved\n");

    const auto edit = editOf("e1", repository + "/COMMIT_EDITMSG");
    shown->setWaitingEdit(edit);
    ASSERT_NE(shown->waitingView(), nullptr);
    EXPECT_TRUE(shown->finderBar()->isHidden());
    EXPECT_EQ(shown->fileView(), nullptr);
    // The open file went away: its unsaved text was saved.
    EXPECT_EQ(read("open.txt"), "first\nunsaved\n");
    EXPECT_EQ(ready(shown->waitingView()).content(), "message\n");

    // Handed in again (the queue changed): the same view stays.
    auto* waiting = shown->waitingView();
    shown->setWaitingEdit(edit);
    EXPECT_EQ(shown->waitingView(), waiting);

    // A change on disk while the edit waits shows when the file is built anew.
    write("open.txt", "changed by the agent\n");
    // Cancelling clears the pane at once, while the answer file may come later, so the view is
    // checked directly and the answer by polling.
    waiting->cancelButton().click();
    EXPECT_EQ(shown->waitingView(), nullptr);
    EXPECT_FALSE(shown->finderBar()->isHidden());
    EXPECT_EQ(shown->query(), "open");
    ASSERT_NE(shown->fileView(), nullptr);
    EXPECT_EQ(ready(shown->fileView()).content(), "changed by the agent\n");
    EXPECT_EQ(finishedWaiting, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer("e1") == "1"; }));

    // The main window still hands the same edit in: it stays finished in this pane.
    shown->setWaitingEdit(edit);
    EXPECT_EQ(shown->waitingView(), nullptr);
    EXPECT_FALSE(shown->blockingEdit());
    // Another edit is shown; Save and close answers "0" after writing.
    shown->setWaitingEdit(editOf("e2", repository + "/COMMIT_EDITMSG"));
    ASSERT_NE(shown->waitingView(), nullptr);
    // Saving tidies the text: the buffer "message\nbody   " reaches disk as "message\nbody\n",
    // with the trailing spaces gone and a final newline added.
    typeAtEnd(ready(shown->waitingView()), "body   ");
    shown->waitingView()->saveAndCloseButton().click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer("e2") == "0"; }));
    EXPECT_EQ(read("COMMIT_EDITMSG"), "message\nbody\n");
    EXPECT_EQ(finishedWaiting, 2);
    EXPECT_EQ(answer("e1"), "1");

    // A new pane starts with no finished edit.
    auto rebuilt = pane(EditorPaneRole::utility, std::nullopt, edit);
    EXPECT_NE(rebuilt->waitingView(), nullptr);
}

// There are two ways out of an edited file: destroying the pane writes the buffer, the close
// button drops it.
TEST_F(EditorPaneTest, CloseForgetsTheFileWithoutSavingAndGoingAwaySavesIt) {
    write("a.txt", "a\n");
    const auto pathKey = fileKey(EditorPaneRole::utility, "editorFilePath", repository);
    defaults.set(pathKey, UserDefaults::Value(std::string("a.txt")));
    {
        auto shown = pane();
        typeAtEnd(ready(shown->fileView()), "kept\n");
    }
    EXPECT_EQ(read("a.txt"), "a\nkept\n");

    auto shown = pane();
    typeAtEnd(ready(shown->fileView()), "dropped\n");
    shown->fileView()->closeButton().click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown->target());
    EXPECT_EQ(shown->fileView(), nullptr);
    // Closing stores empty text instead of removing the key; an absent key would let the older
    // keys open a file again.
    EXPECT_EQ(defaults.string(pathKey), "");
    EXPECT_FALSE(shown->emptyState()->isHidden());
    // The pane is destroyed before the file is read, to show that the save on going away does not
    // bring back text dropped by the close.
    shown.reset();
    EXPECT_EQ(read("a.txt"), "a\nkept\n");
}

// The user types in a file, an agent rewrites it, and the user turns to something else: the agent's
// text stays on disk and the typing is kept in a copy that the error log names.
TEST_F(EditorPaneTest, LeavingAFileAnAgentChangedKeepsBothTheAgentsTextAndTheTyping) {
    write("b.txt", "b\n");
    write("COMMIT_EDITMSG", "message\n");
    const auto pathKey = fileKey(EditorPaneRole::utility, "editorFilePath", repository);
    // The kept copies go to a folder beside the metadata file, outside the repository.
    const std::string copies =
        std::filesystem::path(fixture.paths.metadataFile).parent_path() / "unsaved-edits";
    struct Case {
        const char* name;
        std::string typed;
        // Takes the owning pointer by reference so that a row can destroy the pane; in the other
        // rows the pane lives until the end of the loop pass, after the checks.
        std::function<void(std::unique_ptr<EditorPane>&)> leave;
    };
    // Shared by the rows and never reset: a file request needs a changed counter to be noticed,
    // and an edit needs a new id. The first row raises it to 1 and the second names its edit "w2".
    std::int64_t requests = 0;
    const std::vector<Case> cases = {
        {"another file chosen", "typed\n",
         [&](std::unique_ptr<EditorPane>& shown) {
             defaults.set(pathKey, UserDefaults::Value(std::string("b.txt")));
             defaults.set("editorFileRequest.utility", UserDefaults::Value(++requests));
             EXPECT_EQ(ready(shown->fileView()).content(), "b\n");
         }},
        {"a waiting edit takes the pane", "typed\n",
         [&](std::unique_ptr<EditorPane>& shown) {
             shown->setWaitingEdit(editOf("w" + std::to_string(++requests), repository + "/COMMIT_EDITMSG"));
             EXPECT_EQ(shown->fileView(), nullptr);
         }},
        {"the pane goes", "typed\n", [](std::unique_ptr<EditorPane>& shown) { shown.reset(); }},
        {"nothing typed", "", [](std::unique_ptr<EditorPane>& shown) { shown.reset(); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts over, because the one before left the agent's text in the file and may
        // have pointed the key at "b.txt".
        write("a.txt", "one\n");
        defaults.set(pathKey, UserDefaults::Value(std::string("a.txt")));
        // The error log is shared by the whole process, so the newest id is noted first and later
        // only entries above it are counted.
        const auto mark = ErrorLog::shared().entries().empty() ? 0 : ErrorLog::shared().entries().back().id;
        auto shown = pane();
        typeAtEnd(ready(shown->fileView()), QString::fromStdString(row.typed));
        // Must come after the view has loaded "one\n" and been typed in; written earlier, the
        // agent's text would be what the pane read, and there would be no conflict.
        write("a.txt", "agent\n");

        row.leave(shown);

        EXPECT_EQ(read("a.txt"), "agent\n");
        std::vector<std::string> messages;
        for (const auto& entry : ErrorLog::shared().entries())
            if (entry.id > mark)
                messages.push_back(entry.message);
        // With nothing typed there is nothing to keep, so the changed file must cause no message
        // and no copy is looked for.
        if (row.typed.empty()) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        // The copy's path is cut out from after these 14 characters up to the final full stop. In
        // a message of 60 characters with the phrase at 30, it starts at 44 and is 60 - 1 - 30 -
        // 14 = 15 long, which leaves out the last character.
        const std::string said = " were kept in ";
        const auto at = messages[0].find(said);
        ASSERT_NE(at, std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(repository + "/a.txt"), std::string::npos) << messages[0];
        // The message ends with the copy's path and a full stop.
        const std::string copy =
            messages[0].substr(at + said.size(), messages[0].size() - 1 - at - said.size());
        EXPECT_TRUE(copy.starts_with(copies + "/")) << copy;
        std::ifstream kept(copy, std::ios::binary);
        std::stringstream text;
        text << kept.rdbuf();
        EXPECT_EQ(text.str(), "one\ntyped\n");
        struct stat status {};
        ASSERT_EQ(stat(copy.c_str(), &status), 0) << copy;
        // The mask drops the file type bits; what remains must be read and write for the owner and
        // nothing for anyone else.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST_F(EditorPaneTest, AMoveHandsTheFileAndItsOpeningLineToTheOtherPane) {
    write("src/main.c", std::string(80, '\n'));
    const auto pathKey = fileKey(EditorPaneRole::utility, "editorFilePath", repository);
    defaults.set(pathKey, UserDefaults::Value(std::string("src/main.c")));
    defaults.set(fileKey(EditorPaneRole::utility, "editorFileLine", repository),
                 UserDefaults::Value(std::int64_t(40)));
    auto shown = pane();
    auto& view = ready(shown->fileView());
    EXPECT_FALSE(view.moveButton().isHidden());
    EXPECT_EQ(view.moveButton().toolTip(), "Save and move this file to the centre editor");
    // The cursor moves elsewhere and the buffer changes: saved first, then moved at line 40.
    auto cursor = view.editor().textView().textCursor();
    cursor.setPosition(3);
    view.editor().textView().setTextCursor(cursor);
    typeAtEnd(view, "x");
    // The save comes before the hand-over, so the receiving pane can read the typed text from
    // disk. It also ends the last line, turning "x" into "x\n".
    view.moveButton().click();
    EXPECT_EQ(moved, (std::vector<std::pair<std::string, std::optional<std::int64_t>>>{{"src/main.c", 40}}));
    EXPECT_EQ(read("src/main.c"), std::string(80, '\n') + "x\n");
    EXPECT_FALSE(shown->target());
    // The file is closed here in the same way as by the close button, with empty text under the
    // key, so it does not stay open in both panes.
    EXPECT_EQ(defaults.string(pathKey), "");

    // The centre pane's move points the other way; a pane without a mover shows no move.
    defaults.set(fileKey(EditorPaneRole::centre, "editorFilePath", repository),
                 UserDefaults::Value(std::string("src/main.c")));
    auto centre = pane(EditorPaneRole::centre);
    EXPECT_EQ(centre->fileView()->moveButton().toolTip(),
              "Save and move this file to the utility pane's editor");
    // The move emptied this key, so it is stored again; otherwise the pane would have no file view
    // whose button could be checked.
    defaults.set(pathKey, UserDefaults::Value(std::string("src/main.c")));
    auto fixed = pane(EditorPaneRole::utility, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(fixed->fileView()->moveButton().isHidden());
    EXPECT_FALSE(fixed->paneMove());
}

// The neighbour's name is chosen to begin with "app": the stored path resolves to a folder whose
// text starts with the repository's own path, so comparing bare prefixes would wrongly take it as
// inside.
TEST_F(EditorPaneTest, AStoredPathOutsideTheWorktreeOpensNothingFromThere) {
    fixture.sandbox.makeRepository("app2");
    std::ofstream(std::filesystem::path(repository).parent_path() / "app2/secret.txt") << "secret\n";
    defaults.set(fileKey(EditorPaneRole::utility, "editorFilePath", repository),
                 UserDefaults::Value(std::string("../app2/secret.txt")));
    auto shown = pane();
    // The pane still builds a view for the stored path, but one with no path and no text, and it
    // must count as loaded or the wait below would time out.
    ASSERT_NE(shown->fileView(), nullptr);
    EXPECT_EQ(shown->fileView()->path(), std::nullopt);
    EXPECT_EQ(ready(shown->fileView()).content(), "");
}

} // namespace
} // namespace corvanta::testing
