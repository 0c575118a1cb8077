// Resuming from the conversations lists of the centre column, in the running application against the
// real quolt, with the agent stand-in, a real repository and past transcripts in the sandbox home.

#include "AppTests/Support/LiveSessionFixture.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "SessionFeature/Conversations/RepositorySessionsView.h"
#include "SessionFeature/Panes/WorktreePanes.h"
#include "Window/PrimaryColumn.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

class ConversationsResumeLive : public LiveSessionFixture {
protected:
    RepositorySessionsView* page(const std::string& path) {
        auto* column = qobject_cast<PrimaryColumn*>(view().columns()->pane(path));
        return column ? column->findChild<RepositorySessionsView*>() : nullptr;
    }
    // The page of the selected row once its list has loaded.
    RepositorySessionsView* loadedPage(const std::string& path) {
        // The page is looked up on every check, since it may appear or be replaced while events
        // run. A failed wait does not stop the test here and may return null, so callers assert on
        // the result.
        RepositorySessionsView* shown = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            shown = page(path);
            return shown && shown->model()->hasLoaded();
        }));
        return shown;
    }
    // Compares the text alone, so a hidden button counts as well. A null result therefore means
    // that the page does not have such a button at all, which is how a test shows that an action
    // is not offered.
    static QPushButton* button(QWidget& page, const QString& text) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* found : page.findChildren<QPushButton*>())
            if (found->text() == text)
                return found;
        return nullptr;
    }
    static bool shows(QWidget& page, const QString& text) {
        for (auto* label : page.findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }
    std::vector<std::string> stepTexts() {
        std::vector<std::string> texts;
        // The dashboard must hold a launch progress here, as it is used without a check. Both
        // tests call this after a resume has run.
        for (const auto& step : dashboard().launchProgress()->steps())
            texts.push_back(step.text);
        return texts;
    }
};

TEST_F(ConversationsResumeLive, ResumeHereContinuesTheChosenConversationInItsWorktree) {
    const auto path = worktree("past");
    pastConversation(path, "older", 1'700'000'000);
    // The time is 100 later than the first one, and the list puts the later conversation first.
    pastConversation(path, "newer", 1'700'000'100);
    auto row = read(path);
    ASSERT_TRUE(row);
    dashboard().setSelection(*row);
    auto* shown = loadedPage(path);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), "worktreeConversations");
    auto model = shown->model();
    ASSERT_EQ(model->sessions().size(), 2u);
    // Index 1 is the older conversation. Choosing it, and not the first in the list, shows that
    // the resume follows the selection.
    model->setSelected(model->sessions()[1].session);
    auto* resume = button(*shown, "Resume here");
    ASSERT_NE(resume, nullptr);
    ASSERT_TRUE(resume->isEnabled());

    resume->click();
    // Checked with no event loop in between: the click itself has to set this state.
    EXPECT_TRUE(model->isResuming());
    EXPECT_TRUE(shows(*shown, "Resuming the conversation…"));
    // The agent resumes the older conversation where it ran, and the column then shows its session.
    ASSERT_TRUE(processEventsUntil([&] { return !model->isResuming(); }, 60000));
    // Each start is recorded as the folder, a space, the arguments and a line feed. Comparing the
    // whole text also shows that the agent started just once.
    EXPECT_EQ(invoked(), path + " --resume older\n");
    EXPECT_TRUE(runs(listed(path)));
    auto steps = stepTexts();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "Resuming here");
    // The message after << is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors().entries().empty()) << errors().entries().front().message;
}

TEST_F(ConversationsResumeLive, AConversationWhoseWorktreeIsGoneResumesInAFreshOne) {
    const auto kept = worktree("kept");
    pastConversation(kept, "kept-work", 1'700'000'000);
    const auto gone = worktree("gone");
    // The later time puts this conversation first, and the page selects it without any click.
    pastConversation(gone, "lost-work", 1'700'000'100);
    // Git removes the folder even if it holds changes. The transcript lies in the sandbox home and
    // stays.
    git.git(repository(), {"worktree", "remove", "--force", gone});
    auto main = read(repository());
    ASSERT_TRUE(main);
    dashboard().setSelection(*main);
    auto* shown = loadedPage(repository());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), "repositoryConversations");
    auto model = shown->model();
    ASSERT_TRUE(model->selected());
    ASSERT_EQ(model->selected()->id, "lost-work");
    EXPECT_EQ(model->location(gone), "app/gone (deleted)");
    // The folder it ran in is gone, so resuming in place is not offered.
    EXPECT_EQ(button(*shown, "Resume here"), nullptr);
    auto* resume = button(*shown, "Resume in new worktree");
    ASSERT_NE(resume, nullptr);

    resume->click();
    // The limit is longer than for resuming in place, because a worktree has to be made first.
    ASSERT_TRUE(processEventsUntil([&] { return !model->isResuming(); }, 90000));
    EXPECT_TRUE(errors().entries().empty()) << errors().entries().front().message;
    // One start, in a new worktree of the repository (not the gone one), resuming the conversation.
    const auto started = invoked();
    ASSERT_FALSE(started.empty());
    EXPECT_TRUE(started.ends_with(" --resume lost-work\n")) << started;
    // The folder is the text before the first space: "/a/b --resume lost-work" gives "/a/b". This
    // needs a worktree path without spaces.
    const auto at = started.substr(0, started.find(' '));
    EXPECT_NE(at, gone);
    EXPECT_TRUE(std::filesystem::is_directory(at)) << at;
    EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1);
    auto steps = stepTexts();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "Resuming into a fresh worktree");
}

} // namespace
} // namespace corvanta::testing
