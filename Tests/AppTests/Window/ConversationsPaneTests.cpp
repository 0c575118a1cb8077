// The centre column's conversations lists: which scope each row gets, and the window's answers to
// the list's commands.

#include "AppTests/Utility/UtilityRig.h"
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

// The whole window over rows of real folders, so the dashboard's own readings keep them.
class ConversationsPane : public UtilityWindow {
protected:
    void SetUp() override {
        UtilityWindow::SetUp();
        open();
    }
    // The list handed over holds this row alone, and it is set first so that the selected row is a
    // listed one.
    void show(const WorktreeItem& item) {
        list({item});
        dashboard().setSelection(item);
    }
    // Gives "none" both when the path has no column and when its column has not chosen a pane.
    std::string shownPane(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column && column->kind() ? primaryPaneName(*column->kind()) : "none";
    }
    RepositorySessionsView* page(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column ? column->findChild<RepositorySessionsView*>() : nullptr;
    }
    // Widgets given to deleteLater() stay children until their delete event is handled. Sending
    // those events first keeps a button of a replaced header from being found, and a hidden button
    // is passed over too.
    static QPushButton* button(QWidget& page, const QString& text) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* found : page.findChildren<QPushButton*>())
            if (found->text() == text && found->isVisibleTo(&page))
                return found;
        return nullptr;
    }
};

TEST_F(ConversationsPane, EachRowGetsItsScope) {
    struct Case {
        const char* what;
        WorktreeItem item;
        const char* pane;
        // Empty stands for the whole repository, a path for the conversations of that one
        // worktree.
        std::optional<std::string> scope;
    };
    auto past = row("topic");
    // One past conversation is enough to turn the start form into the list.
    past.pastSessions.push_back(TranscriptSession{"t1"});
    auto main = row("main");
    // A row whose path is the repository's own path is its main checkout. It gets the list even
    // with no past conversations in the row.
    main.worktree.path = main.worktree.repositoryPath;
    const std::vector<Case> cases{
        {"a worktree with past conversations", past, "worktreeConversations", past.worktree.path},
        {"the main checkout", main, "repositoryConversations", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        show(test.item);
        EXPECT_EQ(shownPane(test.item.worktree.path), test.pane);
        auto* shown = page(test.item.worktree.path);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->objectName().toStdString(), test.pane);
        // The identity joins both parts with a #: a worktree gives its repository's path, # and
        // its own path, while the main checkout ends at the #.
        EXPECT_EQ(shown->identity(), test.item.worktree.repositoryPath + "#" + test.scope.value_or(""));
        EXPECT_EQ(shown->model()->worktreePath(), test.scope);
        EXPECT_EQ(shown->model()->repository().name, "rocket");
        EXPECT_EQ(shown->model()->repository().path, test.item.worktree.repositoryPath);
        // The loading is waited for before the next case replaces the row and its page.
        EXPECT_TRUE(processEventsUntil([&] { return shown->model()->hasLoaded(); }));
    }
}

TEST_F(ConversationsPane, NewSessionAndEditorReplaceTheList) {
    auto item = row("topic");
    const std::string path = item.worktree.path;
    item.pastSessions.push_back(TranscriptSession{"t1"});
    show(item);
    auto* shown = page(path);
    ASSERT_NE(shown, nullptr);
    // A header put in while the page shows appears on the next turn of the event loop.
    ASSERT_TRUE(processEventsUntil([&] { return button(*shown, "New session") != nullptr; }));
    button(*shown, "New session")->click();
    // The click does not have to change the pane at once, so the event loop runs until it does.
    ASSERT_TRUE(processEventsUntil([&] { return shownPane(path) == "startForm"; }));
    EXPECT_TRUE(view().startingIn.contains(path));

    // startingIn is a plain member, and changing it does not redraw anything. refreshDetail()
    // makes the column choose its pane again.
    view().startingIn.clear();
    view().refreshDetail();
    // The page is looked up again because the start form took the place of the earlier one, and
    // the old pointer must not be used.
    shown = page(path);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return button(*shown, "Editor") != nullptr; }));
    button(*shown, "Editor")->click();
    ASSERT_TRUE(processEventsUntil([&] { return shownPane(path) == "centreEditor"; }));
    EXPECT_TRUE(view().centreEditorPaths().contains(path));
}

} // namespace
} // namespace corvanta::testing
