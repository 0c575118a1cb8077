/*
 * A googletest fixture that gives each test its own sandbox, repository and session service, and
 * builds editor panes wired back to it. A test stores keys in the defaults, builds a pane, works
 * its widgets, then checks the files on disk and what the callbacks recorded in the fixture. Files
 * are read off the main thread, so a test goes through the waiting helpers before it looks at
 * content. The callbacks capture the fixture by pointer, so a pane must be gone before the fixture
 * is.
 */
#pragma once

// Editor panes over a real git repository in a temporary folder: a session service whose file list
// and content search run the real tools, an in-memory defaults store, and an opener that records
// what it sends outside.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "ReviewFeature/Editor/FileEditorView.h"
#include "TestSupport/TestApplication.h"

#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace corvanta::testing {

// The leading colons are needed: inside this namespace a plain testing would name
// corvanta::testing, not googletest's.
class EditorPaneRig : public ::testing::Test {
protected:
    // Runs after the members are built, so the service already exists here, while the repository
    // path and the edits folder appear only now. Qt needs the application object before the first
    // widget.
    void SetUp() override {
        testApplication();
        repository = fixture.sandbox.makeRepository("app").path;
        std::filesystem::create_directories(fixture.paths.editsDirectory());
    }

    // Called from a member initialiser, so it may use the fixture member declared before it but
    // none of those declared later.
    SessionService makeService() {
        auto processes = std::make_shared<FoundationProcessRunner>(fixture.sandbox / "output");
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        return SessionService(
            fixture.paths, fixture.git, quolt, GitHubClient(processes, [] { return true; }),
            TranscriptReader{}, EventSpool{fixture.paths.eventsDirectory()}, fixture.store,
            {std::make_shared<ClaudeCodeRunner>()}, processes, std::nullopt, FoundationModelClient{},
            [](const std::string&) {}, std::make_shared<InMemoryUserDefaults>());
    }

    // The held-key state is read at each call, so a test can flip it after the pane is built.
    FileOpener opener() {
        DesktopActions desktop;
        desktop.isCommandHeld = [this] { return commandHeld; };
        desktop.openUrl = [this](const QUrl& url) {
            openedOutside.push_back(url.toLocalFile().toStdString());
        };
        desktop.startDetached = [this](const std::string&, const std::vector<std::string>& words) {
            openedOutside.push_back(words.back());
        };
        return FileOpener(defaults, desktop);
    }

    // A pane of the repository (or another worktree), shown.
    std::unique_ptr<EditorPane> pane(EditorPaneRole role = EditorPaneRole::utility,
                                     std::optional<std::string> worktree = std::nullopt,
                                     std::optional<ExternalEdit> waiting = std::nullopt, bool moves = true) {
        EditorPane::Setup setup;
        setup.worktreePath = worktree.value_or(repository);
        setup.role = role;
        // Without a mover the callback stays unset, and the pane then hides its move button.
        if (moves)
            setup.onMoveFile = [this](const std::string& file, std::optional<std::int64_t> line) {
                moved.emplace_back(file, line);
            };
        setup.onFinishedWaiting = [this] { ++finishedWaiting; };
        setup.waitingEdit = std::move(waiting);
        auto made = std::make_unique<EditorPane>(std::move(setup), service, observed, opener());
        made->resize(700, 500);
        made->show();
        return made;
    }

    // Waits for the pane's file list (the real tool runs off the main thread).
    static void loaded(EditorPane& pane) {
        // The list may have arrived before this call, and its signal would not come again, so a
        // filled list counts as done.
        bool done = !pane.files().empty();
        auto connection = QObject::connect(&pane, &EditorPane::filesLoaded, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
        QObject::disconnect(connection);
    }

    // The pane's open file or waiting edit once its file has been read (off the main thread).
    static FileEditorView& ready(FileEditorView* view) {
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->isLoaded(); }, 15000));
        return *view;
    }

    void write(const std::string& name, const std::string& text) const {
        auto path = std::filesystem::path(repository) / name;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the whole text is on disk
        // before the next line runs.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream file(std::filesystem::path(repository) / name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // A missing answer file reads as empty text, so a test can poll this until "0" or "1" appears.
    std::string answer(const std::string& id) const {
        std::ifstream file(fixture.paths.editsDirectory() + "/" + id + ".done");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string fileKey(EditorPaneRole role, const char* base, const std::string& worktree) const {
        return roleKey(role, base, worktree);
    }

    // The order matters: the service is built from the fixture, and the observed defaults wrap the
    // store declared just above them.
    SessionFixture fixture;
    std::string repository;
    SessionService service = makeService();
    InMemoryUserDefaults defaults;
    ObservableDefaults observed{defaults};
    bool commandHeld = false;
    std::vector<std::string> openedOutside;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> moved;
    int finishedWaiting = 0;
};

} // namespace corvanta::testing
