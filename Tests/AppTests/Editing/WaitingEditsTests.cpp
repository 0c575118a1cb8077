/*
 * Runs a WaitingEdits follower over a real spool folder and plays both of its partners: the tool
 * that drops request files there and the editor that finishes an edit. A request goes in as a
 * .request file; open and select requests are done when that file is gone, while an edit gains a
 * .open file when taken over and a .done file with the answer. The tests wait for these files,
 * then check the selected row, the defaults, the follower's list and the error log. The follower
 * runs as a window task, so it must be stopped and waited for before the fixture goes.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Editing/WaitingEdits.h"
#include "Window/WindowTasks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

// A follower over the application's real spool folder (under a temporary home), with the dashboard
// listing two worktrees of one repository. The window is never shown, so no reading replaces the rows.
class WaitingEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CorvantaApp>(rig.environment);
        spool = rig.environment.paths.editsDirectory();
        fs::create_directories(spool);
        fix = rig.home / "work/app/fix";
        docs = rig.home / "work/app/docs";
        fs::create_directories(fix + "/src");
        fs::create_directories(docs);
        std::ofstream(fix + "/src/a.txt") << "a\n";
        RepositoryGroup group;
        group.repository = Repository{"app", fix, std::nullopt};
        // The order matters to the tests: the group's first item is fix and its last is docs.
        for (const auto& path : {fix, docs}) {
            WorktreeItem item;
            item.worktree = Worktree{"app", fix, fs::path(path).filename().string(), path, false};
            group.items.push_back(item);
        }
        dashboard().setGroups({group});
        // A tab other than the editor, so a takeover shows as a change and a restored tab can be
        // recognised.
        defaults().set("utilityTab", "shell");
    }

    void TearDown() override {
        // The stop is asked for first, then the event loop runs until the task has ended, since
        // the task uses the follower, the dashboard and the service.
        tasks.stop();
        EXPECT_TRUE(processEventsUntil([&] { return *tasks.running() == 0; }));
        app->dependencies().hookInstallation().waitForFinished();
    }

    // Starts the follower. Requests written before this call are waiting when it begins, later
    // ones arrive while it runs; the default answer sends every edit to the utility pane.
    void watch(std::function<bool(const std::string&)> prefersCentreEditor = [](const std::string&) {
        return false;
    }) {
        auto desktop = DesktopActions::system();
        // Fixed, so a key held on the machine running the tests cannot change the outcome.
        desktop.isCommandHeld = [] { return false; };
        waiting = std::make_unique<WaitingEdits>(
            defaults(), ErrorLog::shared(), FileOpener(defaults(), desktop), [this] { ++broughtForward; });
        tasks.start([this, prefersCentreEditor](std::stop_token stop) {
            return waiting->watch(app->dependencies().service, dashboard(), prefersCentreEditor, stop);
        });
    }

    // A request as the companion tool writes it: aside first, then renamed into place.
    void request(const std::string& id, const char* kind, const std::string& path,
                 const std::string& directory) {
        // The process named is the test itself, which stays alive for as long as the request
        // waits.
        nlohmann::json body{{"kind", kind},
                            {"path", path},
                            {"workingDirectory", directory},
                            {"processIdentifier", static_cast<int>(getpid())}};
        // The stream is a temporary, closed at the end of this statement, so the text is fully
        // written before the rename.
        std::ofstream(spool + "/" + id + ".partial") << body.dump();
        fs::rename(spool + "/" + id + ".partial", spool + "/" + id + ".request");
    }
    bool has(const std::string& id, const std::string& suffix) const {
        return fs::exists(spool + "/" + id + suffix);
    }
    // The whole text of the answer file, or empty text when there is none yet.
    std::string answer(const std::string& id) const {
        std::ifstream file(spool + "/" + id + ".done");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Lists are handled in order: once a later select request is gone, every earlier list was handled.
    void settle() {
        // Static, so no two calls share an id. The request selects docs, so a test must not expect
        // its own selection to survive this call.
        static int count = 0;
        auto id = "z-settle-" + std::to_string(++count);
        request(id, "select", docs, docs);
        ASSERT_TRUE(processEventsUntil([&] { return !has(id, ".request"); }));
    }
    bool logged(const std::string& message) const {
        const auto& entries = ErrorLog::shared().entries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.message == message; });
    }

    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    UserDefaults& defaults() { return *app->dependencies().defaults; }
    std::optional<std::string> selectedPath() {
        const auto& selection = dashboard().selection();
        return selection ? std::optional(selection->worktree.path) : std::nullopt;
    }
    // Reads the spool afresh instead of asking the follower. A missing id fails the test but still
    // returns an empty edit, because ASSERT macros cannot be used in a function that returns a
    // value.
    ExternalEdit edit(const std::string& id) {
        auto pending = ExternalEditSpool(spool).pending();
        auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& e) { return e.id == id; });
        EXPECT_NE(found, pending.end()) << id;
        return found != pending.end() ? *found : ExternalEdit{};
    }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
    std::string spool, fix, docs;
    std::unique_ptr<WaitingEdits> waiting;
    int broughtForward = 0;
    // Declared last and so destroyed first, before the follower and the application its task
    // refers to.
    WindowTasks tasks;
};

TEST_F(WaitingEditsTest, OpenAndSelectRequestsAreCarriedOutAtOnceAndRemoved) {
    watch();
    request("a-open", "open", fix + "/src/a.txt", docs);
    ASSERT_TRUE(processEventsUntil([&] { return !has("a-open", ".request"); }));
    // The file's own path decides: the request came from docs, yet fix is selected.
    EXPECT_EQ(selectedPath(), fix);
    EXPECT_EQ(defaults().string("editorFilePath"), "src/a.txt");
    EXPECT_EQ(defaults().string("editorFileWorktree"), fix);
    EXPECT_EQ(defaults().integer("editorFileLine"), 0);
    EXPECT_EQ(defaults().integer("editorFileRequest"), 1);
    EXPECT_GE(broughtForward, 1);

    // Neither the notes folder nor the file exists; lying under docs by its path is enough to
    // select that row. The request counter stays at 1, as nothing is opened.
    request("b-select", "select", docs + "/notes/today.md", "/tmp");
    ASSERT_TRUE(processEventsUntil([&] { return !has("b-select", ".request"); }));
    EXPECT_EQ(selectedPath(), docs);
    EXPECT_EQ(defaults().integer("editorFileRequest"), 1);

    // A path relative to the requester's directory, and one that climbs out and back in by its words.
    request("c-relative", "open", "src/../src/a.txt", fix);
    ASSERT_TRUE(processEventsUntil([&] { return !has("c-relative", ".request"); }));
    EXPECT_EQ(selectedPath(), fix);
    // Joined to fix, the path becomes fix/src/../src/a.txt, which reduces to src/a.txt inside the
    // worktree, and the counter goes from 1 to 2.
    EXPECT_EQ(defaults().string("editorFilePath"), "src/a.txt");
    EXPECT_EQ(defaults().integer("editorFileRequest"), 2);
    EXPECT_EQ(waiting->all(), std::vector<ExternalEdit>{});
}

TEST_F(WaitingEditsTest, AFileOutsideEveryWorktreeOpensForTheSelectedRowOrIsReported) {
    auto outside = rig.home / "outside.txt";
    std::ofstream(outside) << "x\n";
    dashboard().setSelection(dashboard().groups().front().items.back());
    watch();
    request("a-open", "open", outside, "/tmp");
    ASSERT_TRUE(processEventsUntil([&] { return !has("a-open", ".request"); }));
    // Outside every worktree there is nothing to make the path relative to, so it stays absolute
    // and is opened for docs, the selected row.
    EXPECT_EQ(defaults().string("editorFilePath"), outside);
    EXPECT_EQ(defaults().string("editorFileWorktree"), docs);
    EXPECT_EQ(defaults().integer("editorFileRequest"), 1);

    // One refused open: whether docs is selected beforehand, which row is selected afterwards, and
    // whether the message is logged.
    struct Case {
        const char* name;
        std::string path;
        bool rowSelected;
        std::optional<std::string> selectedAfter;
        bool reported;
    };
    fs::create_directories(rig.home / "elsewhere");
    fs::create_symlink(rig.home / "elsewhere", fix + "/escape");
    std::ofstream(rig.home / "elsewhere/secret.txt") << "s\n";
    const std::vector<Case> refused{
        {"no row selected", outside, false, std::nullopt, true},
        {"a folder, not a file", rig.home / "elsewhere", true, docs, true},
        // Inside a worktree by its words: selected, and the opener refuses the link in silence.
        {"a link out of the worktree", fix + "/escape/secret.txt", false, fix, false},
    };
    int count = 0;
    for (const auto& c : refused) {
        // Set anew for each case, because a request can move the selection: the link case starts
        // with no row and ends on fix.
        dashboard().setSelection(c.rowSelected ? std::optional(dashboard().groups().front().items.back())
                                               : std::nullopt);
        auto id = "b-refused-" + std::to_string(++count);
        request(id, "open", c.path, "/tmp");
        ASSERT_TRUE(processEventsUntil([&] { return !has(id, ".request"); })) << c.name;
        // Still 1 from the open above, so no refused request reached the editor.
        EXPECT_EQ(defaults().integer("editorFileRequest"), 1) << c.name;
        EXPECT_EQ(selectedPath(), c.selectedAfter) << c.name;
        EXPECT_EQ(logged("Not a worktree Corvanta knows: " + c.path), c.reported) << c.name;
    }
}

TEST_F(WaitingEditsTest, EditsAreTakenOverOneAtATimeAndTheTabIsGivenBack) {
    // Both requests are in place before the follower starts, so it has to choose between them.
    // This one comes from a folder below fix, not from its root.
    request("a-commit", "edit", fix + "/.git/COMMIT_EDITMSG", fix + "/src");
    request("b-rebase", "edit", docs + "/.git/rebase-todo", docs);
    watch();
    ASSERT_TRUE(processEventsUntil([&] { return has("a-commit", ".open"); }));
    EXPECT_FALSE(has("b-rebase", ".open"));
    // The follower lists both edits although only the first has been taken over.
    ASSERT_EQ(waiting->all().size(), 2u);
    EXPECT_EQ(selectedPath(), fix);
    EXPECT_EQ(defaults().string("utilityTab"), "editor");
    EXPECT_TRUE(defaults().boolean("showsUtilityPane"));
    EXPECT_EQ(broughtForward, 1);
    // Each worktree's editor offers the oldest request made from inside it.
    EXPECT_EQ(waiting->edit(fix).value_or(ExternalEdit{}).id, "a-commit");
    EXPECT_EQ(waiting->edit(docs).value_or(ExternalEdit{}).id, "b-rebase");
    // Both paths are beginnings of real ones as text, fi of fix and sr of src, but neither is a
    // folder containing the requester, so whole path parts must be compared.
    EXPECT_EQ(waiting->edit(rig.home / "work/app/fi"), std::nullopt);
    EXPECT_EQ(waiting->edit(fix + "/sr"), std::nullopt);

    // The editor finishes: the tab comes back first, then the tool gets its answer.
    waiting->restorePreviousPane();
    EXPECT_EQ(defaults().string("utilityTab"), "shell");
    app->dependencies().service.finishEdit(waiting->all().front(), true);
    // An edit finished with true is answered 0; an abandoned one gets 1, as the orphan test shows.
    EXPECT_EQ(answer("a-commit"), "0");

    // The second edit is taken over only now that the first has its answer, and it moves the
    // selection and the tab again.
    ASSERT_TRUE(processEventsUntil([&] { return has("b-rebase", ".open"); }));
    EXPECT_EQ(selectedPath(), docs);
    EXPECT_EQ(defaults().string("utilityTab"), "editor");
    ASSERT_EQ(waiting->all().size(), 1u);

    // The tool went away without an answer: with nothing left to edit the tab comes back.
    fs::remove(spool + "/b-rebase.request");
    ASSERT_TRUE(processEventsUntil([&] { return waiting->all().empty(); }));
    EXPECT_EQ(defaults().string("utilityTab"), "shell");
}

TEST_F(WaitingEditsTest, AnEditListedAgainIsNotTakenOverTwice) {
    watch();
    request("a-commit", "edit", fix + "/.git/COMMIT_EDITMSG", fix);
    ASSERT_TRUE(processEventsUntil([&] { return has("a-commit", ".open"); }));
    EXPECT_EQ(defaults().string("utilityTab"), "editor");
    // A second takeover would put the tab back to editor, so this value surviving to the end shows
    // there was none.
    defaults().set("utilityTab", "review"); // the user looks elsewhere meanwhile
    dashboard().setSelection(std::nullopt);

    // Lists [edit, open] and then [edit] again follow.
    request("b-open", "open", fix + "/src/a.txt", fix);
    ASSERT_TRUE(processEventsUntil([&] { return !has("b-open", ".request"); }));
    settle();
    EXPECT_EQ(defaults().string("utilityTab"), "review");
    EXPECT_EQ(waiting->all().size(), 1u);
    // The open request was carried out once, although the unfinished edit stayed in the list
    // beside it.
    EXPECT_EQ(defaults().integer("editorFileRequest"), 1);
}

TEST_F(WaitingEditsTest, AnEditFromOutsideEveryWorktreeIsAnsweredAsAbandoned) {
    // Neither path exists or lies in a listed worktree. The second request shows that the follower
    // goes on to the next edit after turning this one down.
    request("a-orphan", "edit", "/nowhere/at/all/file", "/nowhere/at/all");
    request("b-commit", "edit", docs + "/.git/COMMIT_EDITMSG", docs);
    watch();
    ASSERT_TRUE(processEventsUntil([&] { return has("a-orphan", ".done") && has("b-commit", ".open"); }));
    EXPECT_EQ(answer("a-orphan"), "1");
    EXPECT_FALSE(has("a-orphan", ".open"));
    // The message names the directory the request was made from, not the file to edit.
    EXPECT_TRUE(logged("Not a worktree Corvanta knows: /nowhere/at/all"));
    ASSERT_EQ(waiting->all().size(), 1u);
    EXPECT_EQ(waiting->all().front().id, "b-commit");
    EXPECT_EQ(selectedPath(), docs);
    EXPECT_EQ(defaults().string("utilityTab"), "editor");
}

TEST_F(WaitingEditsTest, AnEditTheCentreEditorServesLeavesTheUtilityPaneAlone) {
    // Only fix prefers the centre editor, so its edit is still taken over and its row selected,
    // but the utility tab must stay on shell.
    watch([this](const std::string& path) { return path == fix; });
    request("a-commit", "edit", fix + "/.git/COMMIT_EDITMSG", fix);
    ASSERT_TRUE(processEventsUntil([&] { return has("a-commit", ".open"); }));
    EXPECT_EQ(selectedPath(), fix);
    EXPECT_EQ(defaults().string("utilityTab"), "shell");

    app->dependencies().service.finishEdit(edit("a-commit"), false);
    ASSERT_TRUE(processEventsUntil([&] { return waiting->all().empty(); }));
    EXPECT_EQ(defaults().string("utilityTab"), "shell");
}

} // namespace
} // namespace corvanta::testing
