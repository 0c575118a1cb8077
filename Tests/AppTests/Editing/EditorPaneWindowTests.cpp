// The editor panes in the shown main window over a real repository: the Find File command focuses
// the finder of the role routing chooses, a pick opens in the utility editor and a move sends the
// file to the centre, typing in a file an agent rewrites survives a switch to another file, a waiting
// external edit takes the pane until it is answered, and a content query that looks like an option of
// the search tool is only searched for.

#include "AppTests/Support/WindowPictures.h"
#include "AppTests/Utility/UtilityRig.h"
#include "CorvantaUI/Controls/HighlightedResultsList.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "Editing/WaitingEdits.h"
#include "Menus/AppCommands.h"
#include "ReviewFeature/Editor/EditingTextView.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "ReviewFeature/Editor/HighlightingTextEditor.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "TestSupport/ScratchGit.h"
#include "Utility/SwitchedUtility.h"
#include "Window/PrimaryColumn.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

class EditorPaneWindow : public UtilityWindow {
protected:
    // A selected worktree row whose folder is a real repository with a few files.
    WorktreeItem repositoryRow(const std::string& name = "topic") {
        auto item = row(name);
        const auto& path = item.worktree.path;
        write(path, "src/main.c", "int main(void) {\n    return 0;\n}\n");
        write(path, "src/util.c", "/* util */\n");
        write(path, "README.md", "# Rocket\n\nA small test repository.\n");
        git(path, {"init", "-q"});
        git(path, {"add", "--all"});
        git(path, {"commit", "-q", "-m", "Initial"});
        list({item});
        dashboard().setSelection(item);
        return item;
    }
    static void write(const std::string& folder, const std::string& name, const std::string& text) {
        auto path = fs::path(folder) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    EditorPane* utilityEditor() {
        auto* switched = utility()->switchedLayer();
        return switched ? qobject_cast<EditorPane*>(switched->editorLayer()) : nullptr;
    }
    EditorPane* centreEditor(const std::string& path) {
        for (auto* column : view().columns()->findChildren<PrimaryColumn*>())
            if (column->pane() && column->isVisibleTo(&view())) {
                auto* pane = qobject_cast<EditorPane*>(column->pane());
                if (!pane)
                    pane = column->pane()->findChild<EditorPane*>();
                if (pane && pane->worktreePath() == path)
                    return pane;
            }
        return nullptr;
    }
    // The shown window on the repository row, its utility pane on the editor, whose finder has listed
    // the files: the row and that editor.
    void openEditorTab(WorktreeItem& item, EditorPane*& pane) {
        open();
        item = repositoryRow();
        setTab("editor");
        pane = utilityEditor();
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return !pane->files().empty(); }));
    }
    AppCommands& commands() { return *window().findChild<AppCommands*>(); }
    // Waits until the pane shows `file` loaded: the view of the file before stays until the new one
    // takes its place.
    static bool showsLoaded(EditorPane* pane, const std::string& file) {
        return processEventsUntil([&] {
            auto* view = pane->fileView();
            return pane->target() && pane->target()->file == file && view && view->path() &&
                   view->path()->ends_with("/" + file) && view->isLoaded();
        });
    }
    // Opens `file` of the row in the utility editor as a request from elsewhere in the window does.
    bool openFile(EditorPane* pane, const WorktreeItem& item, const std::string& file) {
        defaults().set("editorFilePath.utility." + item.worktree.path, UserDefaults::Value(file));
        defaults().set("editorFileRequest.utility",
                       UserDefaults::Value(defaults().integer("editorFileRequest.utility") + 1));
        return showsLoaded(pane, file);
    }
    // Types at the end of the editor's text, as the user does.
    static void typeAtEnd(FileEditorView& editor, const QString& text) {
        auto& typing = editor.editor().textView();
        typing.setFocus();
        QTest::keyClick(&typing, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&typing, text);
    }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<fs::path> keptCopies() {
        std::set<fs::path> kept;
        const fs::path copies = rig.home / "data/Corvanta/unsaved-edits";
        if (fs::exists(copies))
            for (const auto& entry : fs::directory_iterator(copies))
                kept.insert(entry.path());
        return kept;
    }
    // What the error log said since `mark`.
    static std::vector<std::string> saidSince(std::int64_t mark) {
        std::vector<std::string> said;
        for (const auto& entry : ErrorLog::shared().entries())
            if (entry.id > mark)
                said.push_back(entry.message);
        return said;
    }
    static std::int64_t logMark() {
        return ErrorLog::shared().entries().empty() ? 0 : ErrorLog::shared().entries().back().id;
    }
    // Puts an edit request of a program in the row's shell in the spool, the way the companion tool
    // does, and waits for the utility editor to show it; the edited file's path.
    std::string requestEdit(const WorktreeItem& item, const std::string& name, const std::string& text) {
        const auto spool = rig.environment.paths.editsDirectory();
        fs::create_directories(spool);
        const auto message = item.worktree.path + "/" + name;
        write(item.worktree.path, name, text);
        nlohmann::json body{{"kind", "edit"},
                            {"path", message},
                            {"workingDirectory", item.worktree.path},
                            {"processIdentifier", static_cast<int>(getpid())}};
        std::ofstream(spool + "/commit.partial") << body.dump();
        fs::rename(spool + "/commit.partial", spool + "/commit.request");
        EXPECT_TRUE(processEventsUntil([&] {
            return utilityEditor() && utilityEditor()->waitingView() &&
                   utilityEditor()->waitingView()->isLoaded();
        }));
        return message;
    }
    static bool focused(EditorPane* pane) {
        return pane && pane->window()->focusWidget() == pane->finderField();
    }
};

TEST_F(EditorPaneWindow, FindFileFocusesTheFinderOfTheRoleRoutingChooses) {
    open();
    auto item = repositoryRow();
    setTab("review");
    commands().perform(AppCommand::findFile);
    ASSERT_TRUE(processEventsUntil([&] { return focused(utilityEditor()); }));
    EXPECT_EQ(tab(), "editor");
    EXPECT_FALSE(utilityEditor()->searchesContents());
    EXPECT_EQ(utilityEditor()->finderField()->placeholderText(), "Find files");

    // With the centre showing the editor, the centre's finder takes the request, in contents mode.
    view().setCentreEditorPaths({item.worktree.path});
    auto* centre = centreEditor(item.worktree.path);
    ASSERT_NE(centre, nullptr);
    EXPECT_FALSE(focused(centre));
    commands().perform(AppCommand::searchFileContents);
    ASSERT_TRUE(processEventsUntil([&] { return focused(centre); }));
    EXPECT_TRUE(centre->searchesContents());
    EXPECT_FALSE(utilityEditor()->searchesContents());
}

TEST_F(EditorPaneWindow, APickOpensInTheUtilityEditorAndAMoveSendsItToTheCentre) {
    WorktreeItem item;
    EditorPane* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorTab(item, pane));
    pane->finderField()->setFocus();
    QTest::keyClicks(pane->finderField(), "mainc");
    ASSERT_EQ(pane->results().size(), 1u);
    QTest::keyClick(pane->finderField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return pane->fileView() && pane->fileView()->isLoaded(); }));
    EXPECT_EQ(pane->target()->file, "src/main.c");
    EXPECT_EQ(pane->fileView()->content(), "int main(void) {\n    return 0;\n}\n");
    EXPECT_EQ(centreEditor(item.worktree.path), nullptr);
    savePictures(*view().utilityArea(), "EditorPaneUtility");

    pane->fileView()->moveButton().click();
    auto* centre = static_cast<EditorPane*>(nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        centre = centreEditor(item.worktree.path);
        return centre && centre->fileView();
    }));
    EXPECT_EQ(centre->target()->file, "src/main.c");
    EXPECT_EQ(pane->fileView(), nullptr);
    EXPECT_FALSE(pane->target());
    EXPECT_EQ(defaults().string("editorFilePath.utility." + item.worktree.path), "");
    EXPECT_EQ(defaults().string("editorFilePath.centre." + item.worktree.path), "src/main.c");
    savePictures(*view().detailArea(), "EditorPaneCentre");

    // Picking the file again from the utility finder opens it where it already is.
    QTest::keyClicks(pane->finderField(), "mainc");
    QTest::keyClick(pane->finderField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->fileView(), nullptr);
    EXPECT_EQ(centre->target()->file, "src/main.c");
}

// The user types in a file, an agent rewrites it on disk, and the user picks another file and comes back:
// the agent's text stays on disk and shows, and the typing is kept in a copy under the application's
// data folder that the error log names.
TEST_F(EditorPaneWindow, TypingInAFileAnAgentRewritesIsKeptAcrossASwitchAway) {
    WorktreeItem item;
    EditorPane* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorTab(item, pane));
    auto pick = [&](const QString& query, const std::string& file) {
        pane->finderField()->setFocus();
        pane->finderField()->clear();
        QTest::keyClicks(pane->finderField(), query);
        QTest::keyClick(pane->finderField(), Qt::Key_Return);
        return showsLoaded(pane, file);
    };
    ASSERT_TRUE(pick("mainc", "src/main.c"));
    auto& typing = pane->fileView()->editor().textView();
    typing.setFocus();
    QTest::keyClick(&typing, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&typing, "/* mine */");
    const std::string typed = "int main(void) {\n    return 0;\n}\n/* mine */";
    ASSERT_EQ(pane->fileView()->content(), typed);
    const auto mark = ErrorLog::shared().entries().empty() ? 0 : ErrorLog::shared().entries().back().id;

    const std::string agents = "int main(void) {\n    return run();\n}\n";
    write(item.worktree.path, "src/main.c", agents);
    ASSERT_TRUE(pick("utilc", "src/util.c"));
    ASSERT_TRUE(pick("mainc", "src/main.c"));

    const std::string file = item.worktree.path + "/src/main.c";
    std::ifstream disk(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disk), {}), agents);
    EXPECT_EQ(pane->fileView()->content(), agents);
    // Said once, whatever else the window reported meanwhile.
    std::vector<std::string> messages;
    for (const auto& entry : ErrorLog::shared().entries())
        if (entry.id > mark && entry.message.find(file) != std::string::npos)
            messages.push_back(entry.message);
    ASSERT_EQ(messages.size(), 1u);
    const fs::path copies = rig.home / "data/Corvanta/unsaved-edits";
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(copies))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(messages[0].find(kept[0].string()), std::string::npos) << messages[0];
    std::ifstream copy(kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), typed);
}

TEST_F(EditorPaneWindow, AnExternalEditBlocksTheEditorUntilFinishedAndIsAnsweredOnce) {
    open();
    auto item = repositoryRow();
    setTab("review");
    const auto spool = rig.environment.paths.editsDirectory();
    fs::create_directories(spool);
    const auto message = item.worktree.path + "/.git/COMMIT_EDITMSG";
    write(item.worktree.path, ".git/COMMIT_EDITMSG", "Subject\n");
    // What the companion tool writes for a command that waits: aside first, then renamed into place.
    nlohmann::json body{{"kind", "edit"},
                        {"path", message},
                        {"workingDirectory", item.worktree.path},
                        {"processIdentifier", static_cast<int>(getpid())}};
    std::ofstream(spool + "/commit.partial") << body.dump();
    fs::rename(spool + "/commit.partial", spool + "/commit.request");

    ASSERT_TRUE(processEventsUntil([&] { return utilityEditor() && utilityEditor()->waitingView(); }));
    auto* pane = utilityEditor();
    EXPECT_EQ(tab(), "editor");
    EXPECT_TRUE(pane->finderBar()->isHidden());
    auto* edit = pane->waitingView();
    ASSERT_TRUE(processEventsUntil([&] { return edit->isLoaded(); }));
    EXPECT_EQ(edit->content(), "Subject\n");
    EXPECT_FALSE(edit->waitingLabel().isHidden());
    EXPECT_FALSE(fs::exists(spool + "/commit.done"));

    QTextCursor cursor(edit->editor().textView().document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("Body");
    edit->saveAndCloseButton().click();
    ASSERT_TRUE(processEventsUntil([&] { return fs::exists(spool + "/commit.done"); }));
    EXPECT_EQ(tab(), "review"); // the tab shown before the edit came back
    std::ifstream answer(spool + "/commit.done");
    std::string answered((std::istreambuf_iterator<char>(answer)), std::istreambuf_iterator<char>());
    EXPECT_EQ(answered, "0");
    std::ifstream saved(message);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Subject\nBody\n");

    // Until the tool has read its answer and taken its request away, the request is still queued:
    // this editor does not show it again.
    setTab("editor");
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(utilityEditor(), pane);
    EXPECT_EQ(pane->waitingView(), nullptr);
    EXPECT_FALSE(pane->finderBar()->isHidden());
    fs::remove(spool + "/commit.request");
    fs::remove(spool + "/commit.done");
    ASSERT_TRUE(processEventsUntil([&] { return view().waiting().all().empty(); }));
    EXPECT_EQ(pane->waitingView(), nullptr);
    EXPECT_FALSE(fs::exists(spool + "/commit.done"));
}

// An agent rewrites a file under the user's typing. Save writes the typing over it and keeps the
// agent's version in a copy beside the unsaved-edits copies, which the notice names; leaving keeps the
// agent's version and the typing goes to a copy. Neither fails for a name near the system's limit.
TEST_F(EditorPaneWindow, NeitherTheTypingNorTheAgentsChangeIsLostWhateverTheNameLength) {
    WorktreeItem item;
    EditorPane* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditorTab(item, pane));
    const std::string longName = std::string(240, 'n') + ".txt";
    std::string wideName;
    for (int letter = 0; letter < 115; ++letter)
        wideName += "\u00e9";
    wideName += ".md";
    struct Case {
        const char* name;
        std::string file;
        bool saves; // else the user leaves for another file
    };
    const std::vector<Case> cases{
        {"Save, a short name", "notes.txt", true},
        {"Save, a name of 244 bytes", longName, true},
        {"leaving, a name of 244 bytes", longName, false},
        {"leaving, a name of 233 bytes in two-byte letters", wideName, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // From another file, so that the view reads this one afresh.
        ASSERT_TRUE(openFile(pane, item, "src/util.c"));
        write(item.worktree.path, test.file, "first\n");
        ASSERT_TRUE(openFile(pane, item, test.file));
        auto* editor = pane->fileView();
        typeAtEnd(*editor, "mine");
        ASSERT_EQ(editor->content(), "first\nmine");
        const auto mark = logMark();
        const auto before = keptCopies();
        const fs::path file = item.worktree.path + "/" + test.file;
        write(item.worktree.path, test.file, "agent\n");

        if (test.saves)
            editor->saveButton().click();
        else
            ASSERT_TRUE(openFile(pane, item, "src/util.c"));

        auto after = keptCopies();
        std::vector<fs::path> made;
        std::ranges::set_difference(after, before, std::back_inserter(made));
        ASSERT_EQ(made.size(), 1u) << (saidSince(mark).empty() ? "" : saidSince(mark).back());
        const auto said = saidSince(mark);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(made[0].string()), std::string::npos) << said[0];
        if (test.saves) {
            EXPECT_EQ(contents(file), "first\nmine\n");
            EXPECT_EQ(contents(made[0]), "agent\n");
            ASSERT_TRUE(editor->notice());
            EXPECT_NE(editor->notice()->find(made[0].string()), std::string::npos) << *editor->notice();
            EXPECT_EQ(editor->status(), "Saved.");
            if (&test == &cases.front())
                savePictures(*view().utilityArea(), "EditorSavedOverAnAgentsChange", {editor});
            // Said once: the next Save has nothing of the disk's to keep.
            typeAtEnd(*editor, "!");
            editor->saveButton().click();
            EXPECT_EQ(keptCopies(), after);
            EXPECT_EQ(contents(file), "first\nmine\n!\n");
        } else {
            EXPECT_EQ(contents(file), "agent\n");
            EXPECT_EQ(contents(made[0]), "first\nmine");
            EXPECT_LE(made[0].filename().string().size(), 255u);
        }
    }
}

// A program in the row's shell waits on an edit, the user types in it, then looks at the Shell tab or
// at another worktree and comes back: the typing is there, and Save and close writes all of it.
TEST_F(EditorPaneWindow, AWaitingEditKeepsItsTypingWhileTheUserLooksElsewhere) {
    open();
    auto item = repositoryRow();
    auto other = row("other");
    list({item, other});
    dashboard().setSelection(item);
    setTab("review");
    const auto message = requestEdit(item, ".git/COMMIT_EDITMSG", "Subject\n");
    struct Case {
        const char* name;
        std::function<void()> away;
        std::function<void()> back;
    };
    const std::vector<Case> cases{
        {"the Shell tab", [&] { setTab("shell"); }, [&] { setTab("editor"); }},
        {"another worktree", [&] { dashboard().setSelection(other); },
         [&] {
             dashboard().setSelection(item);
             setTab("editor");
         }},
    };
    std::string typed = "Subject\n";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto* edit = utilityEditor()->waitingView();
        ASSERT_TRUE(processEventsUntil([&] { return edit->isLoaded(); }));
        const QString words = QStringLiteral("line %1 ").arg(typed.size());
        typeAtEnd(*edit, words);
        typed += words.toStdString();
        ASSERT_EQ(edit->content(), typed);
        QPointer<FileEditorView> shown(edit);

        test.away();
        ASSERT_TRUE(processEventsUntil([&] { return !shown; })) << "the view goes with its layer";
        test.back();

        ASSERT_TRUE(processEventsUntil([&] {
            auto* pane = utilityEditor();
            return pane && pane->waitingView() && pane->waitingView()->isLoaded();
        }));
        EXPECT_EQ(utilityEditor()->waitingView()->content(), typed);
        EXPECT_TRUE(utilityEditor()->waitingView()->isDirty());
        EXPECT_EQ(contents(message), "Subject\n") << "nothing is written before the user answers";
    }
    savePictures(*view().utilityArea(), "WaitingEditKeptItsTyping", {utilityEditor()->waitingView()});
    const auto spool = rig.environment.paths.editsDirectory();
    utilityEditor()->waitingView()->saveAndCloseButton().click();
    ASSERT_TRUE(processEventsUntil([&] { return fs::exists(spool + "/commit.done"); }));
    EXPECT_EQ(contents(message), typed.substr(0, typed.size() - 1) + "\n"); // cleaned as saved
    fs::remove(spool + "/commit.request");
    fs::remove(spool + "/commit.done");
    ASSERT_TRUE(processEventsUntil([&] { return view().waiting().all().empty(); }));
}

// The user types in a waiting edit and quits, with the edit shown or after looking at another
// worktree: the typing is kept in a copy beside the other unsaved edits, the error log names it, and the
// program's file is left as it was for its answer.
TEST_F(EditorPaneWindow, AWaitingEditsTypingIsKeptInACopyWhenTheWindowGoes) {
    struct Case {
        const char* name;
        const char* row;
        bool looksAway;
    };
    for (const Case test : {Case{"shown", "topic", false}, Case{"after looking elsewhere", "later", true}}) {
        SCOPED_TRACE(test.name);
        if (!app)
            app = std::make_unique<CorvantaApp>(rig.environment);
        open();
        auto item = repositoryRow(test.row);
        auto other = row("other");
        list({item, other});
        dashboard().setSelection(item);
        const auto message = requestEdit(item, ".git/COMMIT_EDITMSG", "Subject\n");
        auto* edit = utilityEditor()->waitingView();
        typeAtEnd(*edit, QStringLiteral("and the body"));
        const std::string typed = "Subject\nand the body";
        ASSERT_EQ(edit->content(), typed);
        if (test.looksAway) {
            QPointer<FileEditorView> shown(edit);
            dashboard().setSelection(other);
            ASSERT_TRUE(processEventsUntil([&] { return !shown; }));
        }
        const auto before = keptCopies();
        const auto mark = logMark();

        window().close();
        ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
        app->dependencies().hookInstallation().waitForFinished();
        app.reset();
        opened = false;

        std::vector<fs::path> made;
        for (const auto& copy : keptCopies())
            if (!before.contains(copy))
                made.push_back(copy);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(contents(made.front()), typed);
        const auto said = saidSince(mark);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said.front().find("COMMIT_EDITMSG was still waiting for an answer"), std::string::npos)
            << said.front();
        EXPECT_NE(said.front().find("were kept in " + made.front().string()), std::string::npos)
            << said.front();
        EXPECT_EQ(contents(message), "Subject\n");
        const auto spool = rig.environment.paths.editsDirectory();
        fs::remove(spool + "/commit.request");
    }
    app = std::make_unique<CorvantaApp>(rig.environment);
}

TEST_F(EditorPaneWindow, AContentQueryLikeAnOptionIsSearchedForAndRunsNothing) {
    open();
    auto item = repositoryRow();
    // Were the query read as the search tool's option, this program would run on every file.
    const auto marker = rig.home / "ran";
    const auto program = rig.home / "pre";
    std::ofstream(program) << "#!/bin/sh\ntouch '" << marker << "'\ncat \"$1\"\n";
    chmod(program.c_str(), 0755);
    const auto query = "--pre=" + program;
    write(item.worktree.path, "docs/search.md", "Try rg " + query + " here\n\tand " + query + "\n");
    setTab("editor");
    auto* pane = utilityEditor();
    ASSERT_NE(pane, nullptr);
    pane->contentsModeButton()->click();
    pane->finderField()->setFocus();
    QTest::keyClicks(pane->finderField(), QString::fromStdString(query));
    ASSERT_TRUE(processEventsUntil([&] { return pane->results().size() == 2; }));
    EXPECT_EQ(pane->results()[0], (FinderResult{"docs/search.md", 1, "Try rg " + query + " here"}));
    EXPECT_EQ(pane->results()[1], (FinderResult{"docs/search.md", 2, "and " + query}));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(pane->resultsList()->isHidden());
    savePictures(*view().utilityArea(), "FileFinderContents");
}

} // namespace
} // namespace corvanta::testing
