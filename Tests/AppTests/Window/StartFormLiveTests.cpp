// The form that starts an agent in a worktree, in the running application against the real quolt:
// each of its actions as a user reaches it, and where the row's column goes afterwards.

#include "AppTests/Support/LiveSessionFixture.h"
#include "CorvantaUI/Controls/BusyButton.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Launch/CreateSessionPane.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "SessionFeature/Conversations/RepositorySessionsView.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/AgentTerminalView.h"
#include "Window/PrimaryColumn.h"
#include "Window/SessionStrip.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class StartFormLive : public LiveSessionFixture {
protected:
    PrimaryColumn* column(const std::string& path) {
        return qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
    }
    // The pane the row's column shows now.
    std::string shown(const std::string& path) {
        auto* found = column(path);
        return found && found->kind() ? primaryPaneName(*found->kind()) : "none";
    }
    bool comesTo(const std::string& path, const std::string& pane, int milliseconds = 30000) {
        return processEventsUntil([&] { return shown(path) == pane; }, milliseconds);
    }
    CreateSessionPane* form(const std::string& path) {
        auto* found = column(path);
        return found ? qobject_cast<CreateSessionPane*>(found->pane()) : nullptr;
    }
    // Selects the row as a fresh reading lists it.
    void select(const std::string& path) {
        auto row = read(path);
        ASSERT_TRUE(row) << path;
        dashboard().setSelection(*row);
    }
    // A button of the conversations page the row shows, once its list has loaded and the button can
    // be pressed (a page drawn anew shows its buttons on the next turn).
    QPushButton* pageButton(const std::string& path, const QString& text) {
        QPushButton* button = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            button = nullptr;
            auto* found = column(path);
            if (!found)
                return false;
            for (auto* page : found->findChildren<RepositorySessionsView*>()) {
                if (!page->isVisible() || !page->model()->hasLoaded())
                    continue;
                for (auto* candidate : page->findChildren<QPushButton*>())
                    if (candidate->text() == text)
                        button = candidate;
            }
            return button && button->isVisible() && button->isEnabled();
        })) << text.toStdString();
        return button;
    }
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // How many agents started in the worktree.
    int startsIn(const std::string& path) {
        int count = 0;
        std::istringstream lines(invoked());
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with(path + " ");
        return count;
    }
};

TEST_F(StartFormLive, ResumeLastSessionBringsTheRecordedSessionBackIntoTheTerminal) {
    const auto path = launch("recorded");
    ASSERT_TRUE(runs(read(path)));
    client().killSession(names[path]);
    auto row = read(path);
    ASSERT_TRUE(row && !row->session && row->pastSessions.empty());
    ASSERT_TRUE(service().hasRecordedSession(path));
    dashboard().setSelection(*row);
    ASSERT_EQ(shown(path), "startForm");
    auto* pane = form(path);
    EXPECT_EQ(pane->conversationsButton(), nullptr) << "no conversations to go back to";

    click(pane->resumeButton());
    ASSERT_TRUE(comesTo(path, "agentTerminal", 60000)) << shown(path);
    auto* terminal = qobject_cast<AgentTerminalView*>(column(path)->pane());
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(runs(listed(path)));
    EXPECT_EQ(terminal->sessionName(), listed(path)->session->name);
    EXPECT_EQ(startsIn(path), 2) << invoked();
    EXPECT_FALSE(view().resumingIn);
    EXPECT_TRUE(errors().entries().empty()) << errors().entries().front().message;
}

TEST_F(StartFormLive, TheEditorButtonOpensTheCentreEditorWhoseHeaderLeadsBack) {
    const auto path = worktree("plain");
    select(path);
    ASSERT_EQ(shown(path), "startForm");
    auto* pane = form(path);
    EXPECT_EQ(pane->resumeButton(), nullptr) << "nothing recorded to resume";
    EXPECT_EQ(pane->conversationsButton(), nullptr);

    click(pane->editorButton());
    ASSERT_TRUE(comesTo(path, "centreEditor")) << shown(path);
    EXPECT_TRUE(view().centreEditorPaths().contains(path));
    auto* back = column(path)->findChild<QPushButton*>(QStringLiteral("backToConversations"));
    click(back);
    ASSERT_TRUE(comesTo(path, "startForm")) << shown(path);
    EXPECT_FALSE(view().centreEditorPaths().contains(path));
}

TEST_F(StartFormLive, AFormOpenedFromTheConversationsLeadsBackToThem) {
    const auto path = worktree("talks");
    pastConversation(path, "earlier", 1'700'000'000);
    select(path);
    ASSERT_EQ(shown(path), "worktreeConversations");

    click(pageButton(path, QStringLiteral("New session")));
    ASSERT_TRUE(comesTo(path, "startForm")) << shown(path);
    EXPECT_TRUE(view().startingIn.contains(path));
    click(form(path)->conversationsButton());
    ASSERT_TRUE(comesTo(path, "worktreeConversations")) << shown(path);
    EXPECT_TRUE(view().startingIn.empty());

    // From the form the editor takes over; its way back leads to the conversations, not the form.
    click(pageButton(path, QStringLiteral("New session")));
    ASSERT_TRUE(comesTo(path, "startForm"));
    click(form(path)->editorButton());
    ASSERT_TRUE(comesTo(path, "centreEditor")) << shown(path);
    EXPECT_TRUE(view().startingIn.empty());
}

// Whether a count rose above where it stood when made, and has come back down since.
class RiseWatch : public QObject {
public:
    explicit RiseWatch(std::shared_ptr<const int> count) : count_(std::move(count)), start_(*count_) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool roseAndFell() {
        rose_ = rose_ || *count_ > start_;
        return rose_ && *count_ == start_;
    }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        rose_ = rose_ || *count_ > start_;
        return false;
    }

private:
    std::shared_ptr<const int> count_;
    int start_;
    bool rose_ = false;
};

// Agents started by the application itself: the sandbox's own checks are those of a session inside it.
class StartFormLaunchLive : public StartFormLive {
protected:
    void SetUp() override {
        rig.environment.variables["SV_SESSION_ID"] = "start-form";
        StartFormLive::SetUp();
    }
};

TEST_F(StartFormLaunchLive, AStartLeavesTheFormAndTheEndedSessionGivesBackTheConversations) {
    worktree("side");
    const auto main = repository();
    select(main);
    ASSERT_EQ(shown(main), "repositoryConversations");
    click(pageButton(main, QStringLiteral("Start session")));
    ASSERT_TRUE(comesTo(main, "startForm")) << shown(main);
    auto* pane = form(main);
    EXPECT_NE(pane->conversationsButton(), nullptr) << "a main checkout has its conversations";

    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    auto* editor = pane->form()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Write the release notes");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);

    ASSERT_TRUE(comesTo(main, "agentTerminal", 90000))
        << shown(main) << (errors().entries().empty() ? "" : ": " + errors().entries().back().message);
    ASSERT_TRUE(processEventsUntil([&] { return view().startingIn.empty(); }, 60000))
        << "the start is over once the session runs";
    EXPECT_EQ(startsIn(main), 1) << invoked();

    // The session ends: the checkout shows its conversations again, not the form it was started from.
    auto* strip = qobject_cast<SessionStrip*>(column(main)->strip());
    ASSERT_NE(strip, nullptr);
    click(strip->findChild<QToolButton*>(QStringLiteral("closeSession")));
    ASSERT_TRUE(comesTo(main, "repositoryConversations", 60000)) << shown(main);
    // Once the server has let the session go, a fresh reading keeps the conversations up.
    ASSERT_TRUE(processEventsUntil([&] { return serverSessions().empty(); }, 60000));
    QCoro::waitFor(dashboard().refresh(std::nullopt, true));
    EXPECT_EQ(shown(main), "repositoryConversations");
}

// A start in one row ends its own form only: a prompt typed meanwhile into another row's form stays,
// as it does when the user opens a third row's form as well.
TEST_F(StartFormLaunchLive, AStartElsewhereLeavesTheFormBeingTypedIn) {
    const auto side = worktree("side");
    pastConversation(side, "earlier", 1'700'000'000);
    const auto third = worktree("third");
    pastConversation(third, "before", 1'700'000'000);
    const auto main = repository();
    select(main);
    ASSERT_EQ(shown(main), "repositoryConversations");
    click(pageButton(main, QStringLiteral("Start session")));
    ASSERT_TRUE(comesTo(main, "startForm")) << shown(main);

    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    // The window's tasks before the start: the wait for its session is one more until it has answered.
    // Every event delivered looks at the count, so that its rise is seen however short.
    RiseWatch rise(view().runningTasks());
    auto* editor = form(main)->form()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Write the release notes");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);

    select(side);
    ASSERT_EQ(shown(side), "worktreeConversations");
    click(pageButton(side, QStringLiteral("New session")));
    ASSERT_TRUE(comesTo(side, "startForm")) << shown(side);
    auto* draft = form(side)->form()->editor();
    draft->setFocus();
    QTest::keyClicks(draft, "Port the parser");
    select(third);
    click(pageButton(third, QStringLiteral("New session")));
    ASSERT_TRUE(comesTo(third, "startForm")) << shown(third);
    select(side);

    // The checkout's column went when the user left it; its session is seen in the listing.
    ASSERT_TRUE(processEventsUntil([&] { return runs(read(main)); }, 90000))
        << (errors().entries().empty() ? "" : errors().entries().back().message);
    ASSERT_TRUE(processEventsUntil([&] { return rise.roseAndFell(); }, 60000))
        << "the wait for the started session answers";
    EXPECT_EQ(shown(side), "startForm");
    ASSERT_NE(form(side), nullptr);
    EXPECT_EQ(form(side)->form()->editor()->toPlainText(), "Port the parser");
    EXPECT_EQ(view().startingIn, (std::set<std::string>{side, third}));
    EXPECT_EQ(startsIn(side), 0) << invoked();
}

} // namespace
} // namespace corvanta::testing
