// The centre column's conversations lists: which scope each row gets, and the window's answers to
// the list's commands.

#include "AppTests/Support/AppRig.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeature/Conversations/RepositorySessionsView.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/MainWindow.h"
#include "Window/PrimaryColumn.h"
#include "Window/RootView.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

WorktreeItem row(const std::string& branch, const std::string& path) {
    WorktreeItem item;
    item.worktree = Worktree{"rocket", "/r/rocket", branch, path, false};
    return item;
}

class ConversationsPane : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CorvantaApp>(rig.environment);
        window().resize(1400, 800);
        window().show();
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    void TearDown() override {
        window().close();
        ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
        app->dependencies().hookInstallation().waitForFinished();
    }
    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    void show(const WorktreeItem& item) {
        RepositoryGroup group;
        group.repository = Repository{"rocket", "/r/rocket", std::nullopt};
        group.items = {item};
        dashboard().setGroups({group});
        dashboard().setSelection(item);
    }
    std::string shownPane(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column && column->kind() ? primaryPaneName(*column->kind()) : "none";
    }
    RepositorySessionsView* page(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column ? column->findChild<RepositorySessionsView*>() : nullptr;
    }
    static QPushButton* button(QWidget& page, const QString& text) {
        for (auto* found : page.findChildren<QPushButton*>())
            if (found->text() == text && found->isVisibleTo(&page))
                return found;
        return nullptr;
    }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
};

TEST_F(ConversationsPane, EachRowGetsItsScope) {
    struct Case {
        const char* what;
        WorktreeItem item;
        const char* pane;
        std::optional<std::string> scope;
    };
    auto past = row("topic", "/w/rocket/topic");
    past.pastSessions.push_back(TranscriptSession{"t1"});
    const std::vector<Case> cases{
        {"a worktree with past conversations", past, "worktreeConversations", "/w/rocket/topic"},
        {"the main checkout", row("main", "/r/rocket"), "repositoryConversations", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        show(test.item);
        EXPECT_EQ(shownPane(test.item.worktree.path), test.pane);
        auto* shown = page(test.item.worktree.path);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->objectName().toStdString(), test.pane);
        EXPECT_EQ(shown->identity(), "/r/rocket#" + test.scope.value_or(""));
        EXPECT_EQ(shown->model()->worktreePath(), test.scope);
        EXPECT_EQ(shown->model()->repository().name, "rocket");
        EXPECT_EQ(shown->model()->repository().path, "/r/rocket");
        EXPECT_TRUE(processEventsUntil([&] { return shown->model()->hasLoaded(); }));
    }
}

TEST_F(ConversationsPane, NewSessionAndEditorReplaceTheList) {
    const std::string path = "/w/rocket/topic";
    auto item = row("topic", path);
    item.pastSessions.push_back(TranscriptSession{"t1"});
    show(item);
    auto* shown = page(path);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return shown->model()->hasLoaded(); }));

    ASSERT_NE(button(*shown, "New session"), nullptr);
    button(*shown, "New session")->click();
    ASSERT_TRUE(processEventsUntil([&] { return shownPane(path) == "startForm"; }));
    EXPECT_EQ(view().startingIn, path);

    view().startingIn.reset();
    view().refreshDetail();
    shown = page(path);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return shown->model()->hasLoaded(); }));
    button(*shown, "Editor")->click();
    ASSERT_TRUE(processEventsUntil([&] { return shownPane(path) == "centreEditor"; }));
    EXPECT_TRUE(view().centreEditorPaths().contains(path));
}

} // namespace
} // namespace corvanta::testing
