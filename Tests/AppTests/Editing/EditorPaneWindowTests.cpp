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
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

class EditorPaneWindow : public UtilityWindow {
protected:
    // A selected worktree row whose folder is a real repository with a few files.
    WorktreeItem repositoryRow() {
        auto item = row("topic");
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
        return processEventsUntil([&] {
            return pane->target() && pane->target()->file == file && pane->fileView() &&
                   pane->fileView()->isLoaded();
        });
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
