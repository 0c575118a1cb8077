// A new account's first session, end to end through the main window: the real quolt with the agent
// stand-in and real git, with no git name or address anywhere the account's git looks. The Review tab
// opens on the files the agent wrote, says before the commit that git lacks a name, shows git's reason
// when the commit fails, and clears the message once a commit has taken it.

#include "AppTests/Support/LiveSessionFixture.h"
#include "AppTests/Support/WindowPictures.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeature/Review/ReviewIconButton.h"
#include "ReviewFeature/Review/ReviewScreenLayout.h"
#include "ReviewFeature/Review/ReviewToolbar.h"
#include "ReviewFeature/Review/ReviewView.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace corvanta::testing {
namespace {

class FirstCommitEndToEnd : public LiveSessionFixture {
protected:
    ReviewView* reviewScreen(const std::string& path) {
        ReviewView* found = nullptr;
        processEventsUntil([&] {
            auto* switched = view().utilityView()->switchedLayer();
            found = switched ? qobject_cast<ReviewView*>(switched->reviewLayer()) : nullptr;
            return found && found->worktreePath() == path && found->isVisible();
        });
        return found;
    }
    // A new account: no name or address in any configuration or the environment, and git told not to
    // guess one from the machine's names (which would work on some machines and not on others).
    void forgetIdentity() {
        git.git(repository(), {"config", "--unset", "user.name"});
        git.git(repository(), {"config", "--unset", "user.email"});
        for (const char* name :
             {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"})
            change(name, std::nullopt);
        writeFile(std::getenv("GIT_CONFIG_GLOBAL"), "[user]\n\tuseConfigOnly = true\n");
    }
};

std::vector<std::string> reviewedPaths(const ReviewModel& model) {
    std::vector<std::string> found;
    for (const auto& file : model.files())
        found.push_back(file.path);
    return found;
}

TEST_F(FirstCommitEndToEnd, TheReviewOpensOnTheAgentsFilesAndTheFirstCommitSaysWhyItFails) {
    writeAgent("if [ \"$1\" != --version ]; then\n"
               "printf 'int answer = 42;\\n' > answer.c\nprintf 'hello\\nagain\\n' > README\nfi\n");
    const auto path = launch("topic");
    ASSERT_TRUE(processEventsUntil([&] {
        return std::filesystem::exists(path + "/answer.c") && readFile(path + "/README") == "hello\nagain\n";
    }));
    forgetIdentity();
    const auto head = git.git(path, {"rev-parse", "HEAD"});

    auto row = read(path);
    ASSERT_TRUE(row);
    view().setShowsUtilityPane(true);
    view().setUtilityTabName("review");
    dashboard().setSelection(*row);
    auto* screen = reviewScreen(path);
    ASSERT_NE(screen, nullptr);
    auto* layout = screen->findChild<ReviewScreenLayout*>();
    ASSERT_NE(layout, nullptr);
    auto& model = screen->model();

    // Nothing chosen for the worktree yet: the review opens on what the agent just wrote.
    ASSERT_TRUE(processEventsUntil([&] {
        return reviewedPaths(model) == std::vector<std::string>{"README", "answer.c"};
    })) << ::testing::PrintToString(reviewedPaths(model));
    EXPECT_TRUE(layout->toolbar()->scopeButton(ReviewScope::uncommitted)->isOn());
    auto* footer = screen->footer();
    ASSERT_NE(footer, nullptr);
    savePictures(window(), "ReviewOpensOnAgentFiles", {screen, footer});

    // Where the user commits, the review says that git has no name for the account, and what to run.
    ASSERT_TRUE(processEventsUntil(
        [&] { return screen->identityNotice() && screen->identityNotice()->isVisible(); }));
    EXPECT_EQ(screen->identityNotice()->text().toStdString(), ReviewView::noIdentityNotice);

    // Committing anyway fails: the review keeps the work and says why, in git's words.
    QTest::keyClicks(footer->subjectField(), QStringLiteral("Add the answer"));
    ASSERT_TRUE(footer->commitButton()->isEnabled());
    QTest::mouseClick(footer->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return model.status().has_value(); }));
    // Git's first line and its verdict, whatever words the verdict has on this git.
    EXPECT_EQ(model.status()->rfind("Commit failed: Author identity unknown (fatal: ", 0), 0u)
        << *model.status();
    EXPECT_TRUE(model.status()->ends_with(")")) << *model.status();
    EXPECT_TRUE(footer->statusLabel()->isVisible());
    EXPECT_EQ(footer->statusLabel()->text().toStdString(), *model.status());
    EXPECT_EQ(footer->statusLabel()->toolTip(), footer->statusLabel()->text());
    EXPECT_EQ(git.git(path, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(model.commitMessage(), "Add the answer");
    EXPECT_EQ(reviewedPaths(model), (std::vector<std::string>{"README", "answer.c"}));
    savePictures(window(), "FirstCommitFailed", {screen->identityNotice(), footer->statusLabel()});

    // The user runs what the notice says; the next commit takes the work and its message.
    git.git(path, {"config", "--global", "user.name", "Ann Example"});
    git.git(path, {"config", "--global", "user.email", "ann@example.com"});
    QTest::mouseClick(footer->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        return git.git(path, {"log", "-1", "--format=%s %an"}) == "Add the answer Ann Example\n";
    })) << model.status().value_or("");
    ASSERT_TRUE(processEventsUntil([&] { return model.commitMessage().empty() && !model.status(); }))
        << model.commitMessage() << " / " << model.status().value_or("");
    EXPECT_TRUE(footer->subjectField()->text().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !screen->identityNotice()->isVisible(); }));
}

} // namespace
} // namespace corvanta::testing
