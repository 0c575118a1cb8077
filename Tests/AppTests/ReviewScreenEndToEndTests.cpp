// The review screen in the main window, end to end: the real quolt with the agent stand-in, a real
// repository with a bare remote and the gh stand-in. An agent leaves a change; the Review tab shows it;
// one of its files is ticked and committed through the footer; the scope buttons go to the last
// commit; a local review runs from the toolbar's loop control with a reviewer stand-in; the status
// line shows the worktree's loop.

#include "AppTests/Support/LiveSessionFixture.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Status/FeedbackStatusView.h"
#include "ReviewFeature/Diff/DiffFileHeader.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"
#include "ReviewFeature/LocalReviews/LocalReviewView.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeature/Review/ReviewIconButton.h"
#include "ReviewFeature/Review/ReviewScreenLayout.h"
#include "ReviewFeature/Review/ReviewScreenSheets.h"
#include "ReviewFeature/Review/ReviewToolbar.h"
#include "ReviewFeature/Review/ReviewView.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace corvanta::testing {
namespace {

class ReviewScreenEndToEnd : public LiveSessionFixture {
protected:
    void SetUp() override {
        ghLog = root / "gh-log";
        std::filesystem::create_directories(ghLog);
        change("GH_STANDIN_LOG", ghLog);
        LiveSessionFixture::SetUp();
        writeScript("gh", "exec '" + std::string(CORVANTA_FIXTURES_DIR) + "/gh/bin/gh' \"$@\"\n");
    }

    // The review layer of the selected worktree once it shows that worktree.
    ReviewView* reviewScreen(const std::string& path) {
        ReviewView* found = nullptr;
        processEventsUntil([&] {
            auto* switched = view().utilityView()->switchedLayer();
            found = switched ? qobject_cast<ReviewView*>(switched->reviewLayer()) : nullptr;
            return found && found->worktreePath() == path && found->isVisible();
        });
        return found;
    }

    // A codex reviewer that answers one finding on answer.c once `release` exists.
    void heldReviewer(const std::string& release) {
        const std::string tools = root / "tools";
        std::filesystem::create_directories(tools);
        const std::string answer = root / "answer.json";
        writeFile(answer, R"({"findings":[{"path":"answer.c","line":1,"title":"Name the constant",)"
                          R"("body":"A bare 42 says nothing."}]})");
        writeFile(tools + "/codex", "#!/bin/sh\ncat > /dev/null\nwhile [ ! -e '" + release +
                                        "' ]; do sleep 0.02; done\ncat '" + answer + "'\n");
        chmod((tools + "/codex").c_str(), 0755);
        auto reviewing = service();
        reviewing.hostToolFolders = {tools};
        reviewing.sandboxProblem = {}; // the sudo stand-in plays the sandbox user
        app->dependencies().localReviews->makeModel = [reviewing](const std::string& worktreePath) {
            return std::make_unique<LocalReviewModel>(reviewing, worktreePath);
        };
    }

    std::vector<std::string> errorMessages() {
        std::vector<std::string> found;
        for (const auto& entry : errors().entries())
            found.push_back(entry.message);
        return found;
    }

    std::string ghLog;
};

std::vector<std::string> shownPaths(const ReviewModel& model) {
    std::vector<std::string> found;
    for (const auto& file : model.files())
        found.push_back(file.path);
    return found;
}

TEST_F(ReviewScreenEndToEnd, AnAgentsChangeIsReviewedCommittedAndReviewedLocally) {
    // The host's version probe runs the same script elsewhere: only a session in the worktree writes.
    writeAgent("if [ \"$1\" != --version ]; then\n"
               "printf 'int answer = 42;\\n' > answer.c\nprintf 'hello\\nagain\\n' > README\nfi\n");
    const auto path = launch("topic");
    const auto remote = git.makeBareRemote("remote.git");
    git.git(repository(), {"remote", "add", "origin", remote});
    git.git(repository(), {"push", "-q", "origin", "main"});
    ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(path + "/answer.c"); }));
    const std::string release = root / "release";
    heldReviewer(release);

    auto row = read(path);
    ASSERT_TRUE(row);
    view().setShowsUtilityPane(true);
    view().setUtilityTabName("review");
    dashboard().setSelection(*row);
    auto* screen = reviewScreen(path);
    ASSERT_NE(screen, nullptr);
    auto* layout = screen->findChild<ReviewScreenLayout*>();
    ASSERT_NE(layout, nullptr);
    auto* toolbar = layout->toolbar();
    auto& model = screen->model();

    // The agent's uncommitted change.
    QTest::mouseClick(toolbar->scopeButton(ReviewScope::uncommitted), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        return shownPaths(model) == std::vector<std::string>{"README", "answer.c"};
    })) << ::testing::PrintToString(shownPaths(model));
    EXPECT_EQ(toolbar->fileCount()->text(), QStringLiteral("2 files"));

    // Untick README, keep answer.c ticked, and commit through the footer.
    DiffFileHeader* readme = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (auto* header : screen->findChildren<DiffFileHeader*>())
            if (header->file().path == "README" && header->commitTick() && header->commitTick()->isVisible())
                readme = header;
        return readme != nullptr;
    }));
    ASSERT_NE(readme, nullptr);
    readme->commitTick()->click();
    ASSERT_EQ(model.excludedFromCommit(), std::set<std::string>{"README"});
    auto* footer = screen->footer();
    ASSERT_NE(footer, nullptr);
    QTest::keyClicks(footer->subjectField(), QStringLiteral("Add the answer"));
    ASSERT_EQ(model.commitMessage(), "Add the answer");
    ASSERT_TRUE(footer->commitButton()->isEnabled());
    QTest::mouseClick(footer->commitButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        return git.git(path, {"log", "-1", "--format=%s"}) == "Add the answer\n";
    })) << model.status().value_or("")
        << " " << ::testing::PrintToString(errorMessages());
    EXPECT_EQ(git.git(path, {"show", "--name-only", "--format=", "HEAD"}), "answer.c\n");
    EXPECT_EQ(git.git(path, {"status", "--porcelain"}), " M README\n");
    ASSERT_TRUE(processEventsUntil([&] { return shownPaths(model) == std::vector<std::string>{"README"}; }));

    // The last commit holds the committed file; upstream stays dimmed until the branch is pushed.
    QTest::mouseClick(toolbar->scopeButton(ReviewScope::lastCommit), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return shownPaths(model) == std::vector<std::string>{"answer.c"}; }));
    EXPECT_TRUE(toolbar->scopeButton(ReviewScope::lastCommit)->isOn());
    EXPECT_FALSE(toolbar->scopeButton(ReviewScope::upstream)->isEnabled());
    git.git(path, {"push", "-q", "-u", "origin", "topic"});
    QTest::mouseClick(toolbar->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return toolbar->scopeButton(ReviewScope::upstream)->isEnabled(); }));

    // The local review, asked for through the loop control, runs with the reviewer stand-in.
    auto* control = toolbar->feedbackControl();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isEnabled());
    control->inputs().onReview(AgentKind::codexCLI);
    auto* sheet = layout->sheets()->localReviewSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(screen->showsLocalReview());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(processEventsUntil([&] { return sheet->canReview(); }));
    QTest::mouseClick(sheet->reviewButton(), Qt::LeftButton);
    auto& localReview = screen->localReview();
    ASSERT_TRUE(processEventsUntil([&] { return localReview.isRunning(); }));
    EXPECT_FALSE(toolbar->scopeGroup()->isEnabled());
    EXPECT_FALSE(toolbar->displayGroup()->isEnabled());
    EXPECT_FALSE(toolbar->refreshButton()->isEnabled());
    EXPECT_TRUE(control->inputs().reviewIsBusy);
    sheet->hide(); // the run goes on without the sheet; the picture shows the screen under it
    savePictures(*toolbar, "ReviewToolbarBusy");
    sheet->show();

    writeFile(release, "");
    ASSERT_TRUE(processEventsUntil([&] { return !localReview.isRunning(); }))
        << localReview.error().value_or("");
    ASSERT_TRUE(localReview.review().has_value()) << localReview.error().value_or("");
    ASSERT_EQ(localReview.review()->threads.size(), 1u) << localReview.error().value_or("");
    EXPECT_TRUE(toolbar->scopeGroup()->isEnabled());
    EXPECT_TRUE(toolbar->refreshButton()->isEnabled()) << toolbar->refreshButton()->isBusy();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(screen->showsLocalReview());

    // The worktree's loop, started elsewhere, shows on the status line.
    auto loops = service();
    const auto record = loops.feedbackState(repository(), path, std::nullopt);
    loops.updateFeedback(record, [](PullRequestAutomation& stored) {
        stored.autofixLocalReviews = true;
        stored.startLoop();
    });
    UtilityTabTarget::pullRequestCacheChanged(*app->dependencies().defaults);
    ASSERT_TRUE(processEventsUntil([&] { return !layout->status()->text().isEmpty(); }));

    savePictures(window(), "ReviewScreenMainWindow");
    loops.updateFeedback(loops.currentFeedback(record),
                         [](PullRequestAutomation& stored) { stored.stopLoop(); });
}

} // namespace
} // namespace corvanta::testing
