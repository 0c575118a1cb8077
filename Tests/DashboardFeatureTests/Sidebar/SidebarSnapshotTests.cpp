// Renders the sidebar over real repositories into the build folder, in light and dark, with the
// window active and inactive, for looking at: every leading mark, a dimmed deleting row, a collapsed
// group, the "New repository" row, and the note on rows Corvanta keeps no record for.
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"
#include "DashboardFeatureTests/Sidebar/ModelSettling.h"
#include "DashboardFeatureTests/Sidebar/SidebarRig.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Highlight is set per group, blue for an active window and grey for an inactive one, so the
// selected row's picture shows which state it was painted in. The other roles are written without
// a group and look the same in both.
QPalette darkSidebar() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x0a, 0x5f, 0xd0));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x46, 0x46, 0x46));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The Button roles are not set here, so they come from the palette the view inherits.
QPalette lightSidebar() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x00, 0x64, 0xe1));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xdc, 0xdc, 0xdc));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Members are initialised in the order they are declared: the paths are built from app and rig,
// and hostFolder from home, so moving one above its source would read an unset value. SetUp fills
// the model once, and render then draws a new view over it for each look.
struct SidebarSnapshotTest : ::testing::Test {
    SidebarRig rig;
    Repository app = rig.makeRepository("app");
    Repository tools = rig.makeRepository("tools");
    // No worktree is made at this path. SetUp uses it for a row whose agent failed to start, and
    // the failure is found under the same path.
    std::string placeholder = app.path + "/.pending/fix_login-7c1e";
    std::string stray = rig.worktrees + "/app/stray"; // made by plain git, not by the host
    std::string home = rig.sandbox / "ann";
    std::string hostFolder = home + "/src/app-notes";

    // Adds a real worktree and returns its row with a session, so with("idle", "idle-branch", ...)
    // gives a session named "app-idle-claude". The folder comes first here, but addWorktree takes
    // the branch first. The session is set on every row returned, so callers may dereference it.
    WorktreeItem with(const std::string& folder, const std::string& branch,
                      std::optional<AgentActivity> activity, SessionStatus status = SessionStatus::running) {
        auto item = SidebarRig::item(app, rig.addWorktree(app, branch, folder), branch);
        item.session = AgentSession{
            "app-" + folder + "-claude", AgentKind::claudeCode, status, "%1", activity, std::nullopt};
        return item;
    }

    // The real refresh runs and settles first, and the hand-made groups are set afterwards. The
    // pictures then show the list built below, not what the refresh found.
    void SetUp() override {
        // A folder of the user's own whose origin is configured and not recorded: the model reads that
        // from its settings on a refresh, as it does for every folder it lists.
        rig.sandbox.makeRepository("ann/src/app-notes");
        rig.sandbox.git(hostFolder, {"remote", "add", "origin", "https://github.com/ann/app-notes.git"});
        await(rig.dashboard->addHostDirectory(hostFolder, app));
        await(rig.dashboard->refresh(std::nullopt, true));
        settle(*rig.dashboard);
        // A fatal failure in SetUp keeps the test body from running, so no picture is taken
        // without this origin.
        ASSERT_TRUE(rig.dashboard->hasConfiguredOrigin(hostFolder));

        // The group below copies app, so the full name has to be set before it is built.
        app.fullName = "acme/app";
        RepositoryGroup group{app, {}, "main"};
        auto main = SidebarRig::item(app, app.path, "main");
        auto working = with("working", "feature/working", AgentActivity::working);
        // Two commits ahead and a dirty tree give the count text "↑2 ±". The finished row below,
        // three behind, gives "↓3".
        working.aheadOfUpstream = 2;
        working.isDirty = true;
        auto idle = with("idle", "idle-branch", AgentActivity::idle);
        auto done = with("done", "done-branch", AgentActivity::done);
        done.hasUnread = true;
        // Git allows "<" and ">" in branch names, and a Qt label can take such text for markup.
        // The tags show whether the title is drawn as written.
        auto blocked = with("blocked", "asks-<b>approval</b>", AgentActivity::blocked);
        blocked.hasUnread = true;
        blocked.session->agent = AgentKind::codexCLI;
        // A running session with no known activity. It is the one row for which render checks the
        // icon with its own, looser test.
        auto unknown = with("unknown", "unknown-activity", std::nullopt);
        auto finished = with("finished", "finished-branch", AgentActivity::done, SessionStatus::finished);
        finished.behindUpstream = 3;
        auto pull = with("pull", "with-pull-request", AgentActivity::working);
        auto quiet = SidebarRig::item(app, rig.addWorktree(app, "quiet", "quiet"), "quiet");
        auto deleting = SidebarRig::item(app, rig.addWorktree(app, "going-away", "going"), "going-away");
        auto failed = SidebarRig::item(app, placeholder, "fix_login");
        rig.sandbox.git(app.path, {"worktree", "add", "-q", "-b", "stray", stray});
        auto strayRow = SidebarRig::item(app, stray, "stray");
        auto host = SidebarRig::item(app, hostFolder, "notes");
        host.worktree.isHostDirectory = true;
        group.items = {main, working, idle,     done,   blocked,  unknown, finished,
                       pull, quiet,   deleting, failed, strayRow, host};
        RepositoryGroup collapsed{tools, {SidebarRig::item(tools, tools.path, "main")}, "main"};
        rig.dashboard->setGroups({group, collapsed});
        // Deleting paths, launch failures and pane loads are matched to rows by worktree path, so
        // each has to use exactly the path its row carries.
        rig.dashboard->setDeletingPaths({deleting.worktree.path});
        rig.dashboard->setLaunchFailures(
            {{placeholder, LaunchFailure{"quolt could not start the pane", {}}}});
        rig.dashboard->setPaneLoads({{working.worktree.path, PaneLoad{312, "node", Date::now()}}});
        PullRequestSummary summary;
        summary.number = 42;
        rig.pullRequests[pull.worktree.path] = summary;
        rig.feedback[pull.worktree.path] = "Running";
        // render dereferences the selection, so one has to be set before it is called.
        rig.dashboard->setSelection(working);
        // The setting holds repository paths, one to a line. A single path collapses tools and
        // leaves app's group open, whose rows render goes through.
        rig.defaults->set("collapsedRepositories", UserDefaults::Value(tools.path));
    }

    // An ASSERT here ends only this picture, and the test goes on to the next look. The palette,
    // size and activation come before the wait, so the rows are checked in the state they are
    // pictured in.
    void render(const QPalette& palette, bool active, const std::string& name) {
        auto view = rig.view(QString::fromStdString(home));
        view->setPalette(palette);
        view->setAutoFillBackground(true);
        view->resize(300, 720);
        view->show();
        if (active) {
            view->activateWindow();
            // The result is not checked, since a platform may refuse to activate a window. The
            // emphasis check below allows for that by asking isActiveWindow() again.
            processEventsUntil([&] { return view->isActiveWindow(); });
        }
        view->apply();
        // A row drawn again (as the window's activation changes) shows its new marks a turn later, as a
        // user's window would: the picture is taken once every row's mark and title are up.
        ASSERT_TRUE(processEventsUntil([&] {
            // A row that does not exist yet makes the condition false and the wait goes on, so
            // rows may appear in any order. isVisibleTo asks whether a part is hidden anywhere
            // below the view.
            for (const auto& item : rig.dashboard->groups().front().items) {
                auto* row = view->row(item.worktree.path);
                if (!row)
                    return false;
                for (const char* part : {"leadingIcon", "title"}) {
                    auto* shown = row->content()->findChild<QWidget*>(QString::fromLatin1(part));
                    if (!shown || !shown->isVisibleTo(view.get()))
                        return false;
                }
            }
            return true;
        }));
        auto* selected = view->row(rig.dashboard->selection()->worktree.path);
        ASSERT_NE(selected, nullptr);
        // Emphasis is expected only when activation was asked for and really happened. With active
        // false, the selected row must not be emphasized.
        EXPECT_EQ(selected->isEmphasized(), active && view->isActiveWindow());
        auto picture = snapshot(*view, QString::fromStdString(name));
        // Both headers, every row of the expanded group with its mark and title, and the last row.
        expectDrawn(picture, *view,
                    {view->header(app.path), view->header(tools.path), view->newRepositoryRow()}, name);
        for (const auto& item : rig.dashboard->groups().front().items) {
            auto* row = view->row(item.worktree.path);
            const auto rowName = name + " row " + item.worktree.path;
            expectDrawn(picture, *view, {row}, rowName);
            // A missing row skips only its own icon and title, so the other rows are still
            // checked.
            if (!row)
                continue;
            auto* icon = row->content()->findChild<QWidget*>(QStringLiteral("leadingIcon"));
            auto* title = row->content()->findChild<QWidget*>(QStringLiteral("title"));
            // True for the row with a session but no activity. Rows without a session, such as the
            // quiet one, take the other branch.
            if (item.session && !item.session->activity) {
                // The dotted circle of an unknown activity is a few faint dots at this size.
                ASSERT_NE(icon, nullptr) << rowName;
                EXPECT_TRUE(drawsIn(picture, areaIn(*icon, *view), 3)) << rowName << ": the dotted circle";
                expectDrawn(picture, *view, {title}, rowName);
            } else {
                expectDrawn(picture, *view, {icon, title}, rowName);
            }
        }
        // Two different reasons lead to the same note: a worktree added by plain git, and a folder
        // whose origin is configured but not recorded.
        for (const auto& path : {stray, hostFolder}) {
            auto* row = view->row(path);
            ASSERT_NE(row, nullptr) << path;
            auto* note = row->content()->findChild<QWidget*>(QStringLiteral("unrecordedNote"));
            ASSERT_NE(note, nullptr) << path;
            expectDrawn(picture, *view, {note}, name + " note of " + path);
        }
    }
};

// Each call builds its own view, while the model, selection and collapsed setting from SetUp are
// shared by all four.
TEST_F(SidebarSnapshotTest, RendersLightAndDarkActiveAndInactive) {
    render(lightSidebar(), true, "sidebar-light-active");
    render(lightSidebar(), false, "sidebar-light-inactive");
    render(darkSidebar(), true, "sidebar-dark-active");
    render(darkSidebar(), false, "sidebar-dark-inactive");
}

} // namespace
} // namespace corvanta::testing
