// The pull-request tab in the main window, end to end: the real quolt, a real repository with a bare
// remote and two linked worktrees, and the gh stand-in answering recorded GitHub JSON
// (Tests/Fixtures/gh/pr-tab). The remote is named after GitHub ("github.com/acme/widgets.git", a path
// that a link in each checkout leads to the bare repository), so the tab knows the repository's GitHub
// name and pushes really land.

#include "AppTests/Support/LiveSessionFixture.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaUI/Controls/BranchStackStrip.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "Menus/AppCommands.h"
#include "PRFeature/Views/PullRequestConversationPane.h"
#include "PRFeature/Views/PullRequestListRow.h"
#include "PRFeature/Views/PullRequestListView.h"
#include "PRFeature/Views/PullRequestScopePicker.h"
#include "PRFeature/Views/PullRequestsView.h"
#include "TestSupport/ThrowawaySigningKey.h"
#include "Utility/SwitchedUtility.h"
#include "Utility/UtilityPane.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace corvanta::testing {
namespace {

std::vector<std::int64_t> numbers(const std::vector<PullRequestSummary>& summaries) {
    std::vector<std::int64_t> found;
    for (const auto& summary : summaries)
        found.push_back(summary.number);
    return found;
}

class PullRequestTabEndToEnd : public LiveSessionFixture {
protected:
    void SetUp() override {
        ghLog = root / "gh-log";
        std::filesystem::create_directories(ghLog);
        change("GH_STANDIN_LOG", ghLog);
        change("GH_STANDIN_ANSWERS", std::string(CORVANTA_FIXTURES_DIR) + "/gh/pr-tab");
        LiveSessionFixture::SetUp();
        writeScript("gh", "exec '" + std::string(CORVANTA_FIXTURES_DIR) + "/gh/bin/gh' \"$@\"\n");
    }

    // The repository with its GitHub-named bare remote, "topic" pushed with one signed commit of its
    // own, and "quiet", which has no pull request.
    void makeRepository(const ThrowawaySigningKey& key) {
        topic = worktree("topic");
        quiet = worktree("quiet");
        key.configure(repository());
        git.git(repository(), {"config", "commit.gpgsign", "true"});
        bare = git.makeBareRemote("remotes/github.com/acme/widgets.git");
        git.git(bare, {"config", "core.logAllRefUpdates", "always"}); // a reflog counts the pushes
        const auto links = std::filesystem::path(bare).parent_path().parent_path();
        for (const auto& checkout : {repository(), topic, quiet})
            std::filesystem::create_directory_symlink(links, checkout + "/github.com");
        writeFile(repository() + "/.git/info/exclude", "github.com\n");
        git.git(repository(), {"remote", "add", "origin", "github.com/acme/widgets.git"});
        git.git(repository(), {"push", "-q", "origin", "main"});
        git.git(repository(), {"remote", "set-head", "origin", "main"});
        // The user recorded the repository's origin on GitHub, which reaches the bare remote here.
        git.git(root.string(), {"config", "--global", "url." + bare + ".insteadOf",
                                "https://github.com/acme/widgets.git"});
        GitClient recording(std::make_shared<FoundationProcessRunner>(), [] { return true; });
        RepositoryMirror::record(recording, repository(), "https://github.com/acme/widgets.git");
        git.commitFile(topic, "parser.c", "int tabs = 1;\n", "Teach the parser about tabs");
        git.git(topic, {"push", "-q", "-u", "origin", "topic"});
    }

    PullRequestsView* tab(const std::string& path) {
        PullRequestsView* found = nullptr;
        processEventsUntil([&] {
            auto* switched = view().utilityView()->switchedLayer();
            found = switched ? qobject_cast<PullRequestsView*>(switched->pullRequestsLayer()) : nullptr;
            return found && found->isVisible() && found->model()->worktreePath() == path;
        });
        return found;
    }
    static bool settled(PullRequestsView& tab) {
        return tab.model()->hasLoaded() && !tab.model()->isLoading();
    }
    void choose(PullRequestsView& tab, PullRequestScope scope) {
        QTest::mouseClick(tab.scopePicker()->segment(scope), Qt::LeftButton);
    }
    // The listed pull request's row, once built.
    PullRequestListRow* row(PullRequestsView& tab, std::int64_t number) {
        PullRequestListRow* found = nullptr;
        processEventsUntil([&] {
            if (tab.listView())
                for (auto* candidate : tab.listView()->rows())
                    if (candidate->summary().number == number)
                        found = candidate;
            return found != nullptr;
        });
        return found;
    }
    void trigger(AppCommand command) { window().findChild<AppCommands*>()->action(command)->trigger(); }
    std::size_t ghRuns() const {
        return std::distance(std::filesystem::directory_iterator(ghLog),
                             std::filesystem::directory_iterator());
    }
    std::vector<std::string> ghCommandLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(ghLog)) {
            auto text = readFile(entry.path().string());
            std::replace(text.begin(), text.end(), '\0', ' ');
            lines.push_back(text);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::string remoteTip(const std::string& branch) { return git.git(bare, {"rev-parse", branch}); }
    int pushesOf(const std::string& branch) {
        auto log = git.git(bare, {"reflog", "show", "--format=%H", "refs/heads/" + branch});
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

    std::string ghLog, topic, quiet, bare;
};

TEST_F(PullRequestTabEndToEnd, ListsOpensPushesRebasesAndStartsOverPerWorktree) {
    ThrowawaySigningKey key;
    makeRepository(key);
    auto topicRow = read(topic);
    ASSERT_TRUE(topicRow);
    view().setShowsUtilityPane(true);
    view().setUtilityTabName("pullRequests");
    dashboard().setSelection(*topicRow);
    auto* tab = this->tab(topic);
    ASSERT_NE(tab, nullptr);
    auto model = tab->model();

    // The branch's pull requests: the two open ones; the merged one is left out while any is open.
    ASSERT_TRUE(processEventsUntil([&] {
        return settled(*tab) && numbers(tab->model()->summaries()) == std::vector<std::int64_t>{12, 13};
    })) << ::testing::PrintToString(ghCommandLines());
    EXPECT_EQ(tab->content(), PullRequestsView::Content::list);
    ASSERT_NE(row(*tab, 13), nullptr);
    savePictures(window(), "PullRequestTabList");

    // Mine and every open one.
    choose(*tab, PullRequestScope::mine);
    ASSERT_TRUE(processEventsUntil([&] {
        return settled(*tab) && numbers(tab->model()->summaries()) == std::vector<std::int64_t>{12, 13, 14};
    }));
    auto* failing = row(*tab, 14);
    ASSERT_NE(failing, nullptr);
    QTest::mouseClick(failing, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        return tab->conversationPane() && !tab->conversationPane()->conversationView()->isLoading();
    }));
    EXPECT_EQ(tab->model()->selected()->checks, "FAILURE");
    savePictures(window(), "PullRequestTabFailingChecks");
    QTest::mouseClick(tab->conversationPane()->headerRow()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return tab->content() == PullRequestsView::Content::list; }));

    choose(*tab, PullRequestScope::open);
    ASSERT_TRUE(processEventsUntil([&] {
        return settled(*tab) &&
               numbers(tab->model()->summaries()) == std::vector<std::int64_t>{11, 12, 13, 14};
    }));
    choose(*tab, PullRequestScope::worktree);
    ASSERT_TRUE(processEventsUntil([&] {
        return settled(*tab) && numbers(tab->model()->summaries()) == std::vector<std::int64_t>{12, 13};
    }));

    // A row opens its conversation with its threads, resolved and not; Back returns to the list.
    auto* threaded = row(*tab, 12);
    ASSERT_NE(threaded, nullptr);
    QTest::mouseClick(threaded, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        auto* pane = tab->conversationPane();
        return pane && !pane->conversationView()->isLoading() &&
               pane->conversationView()->threads().size() == 2;
    }));
    const auto& threads = tab->conversationPane()->conversationView()->threads();
    EXPECT_NE(threads[0].isResolved, threads[1].isResolved);
    savePictures(window(), "PullRequestTabConversation");
    QTest::mouseClick(tab->conversationPane()->headerRow()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return tab->content() == PullRequestsView::Content::list; }));
    EXPECT_EQ(tab->model(), model);

    // A change of the cache generation repaints from the store at once: no gh run can be in it.
    auto stored = tab->model()->summaries().front();
    stored.title = "Teach the parser about tabs and spaces";
    PullRequestStore(app->dependencies().github, app->dependencies().store, [] {
        return false;
    }).rememberSummary(repository(), stored);
    UtilityTabTarget::pullRequestCacheChanged(*app->dependencies().defaults);
    EXPECT_EQ(tab->model()->summaries().front().title, "Teach the parser about tabs and spaces");

    // The menu's Push sends the listed branch to the remote, once per press.
    const auto pushesBefore = pushesOf("topic");
    git.commitFile(topic, "parser.c", "int tabs = 2;\n", "Count tabs twice");
    trigger(AppCommand::push);
    const auto head = git.git(topic, {"rev-parse", "HEAD"});
    ASSERT_TRUE(processEventsUntil([&] { return remoteTip("topic") == head; }))
        << tab->model()->status().value_or("") << [&] {
               std::string logged;
               for (const auto& entry : errors().entries())
                   logged += "\n" + entry.message;
               return logged;
           }();
    ASSERT_TRUE(processEventsUntil([&] { return !tab->model()->isBranchActionRunning(); }));
    EXPECT_EQ(pushesOf("topic"), pushesBefore + 1);

    // Rebase on Origin moves the branch onto origin's newer main.
    git.commitFile(repository(), "NEWS", "tabs\n", "Note the tabs");
    git.git(repository(), {"push", "-q", "origin", "main"});
    const auto main = git.git(repository(), {"rev-parse", "main"});
    trigger(AppCommand::rebaseOnOrigin);
    // The branch's own ref moves only once the rebase is done.
    auto rebasedOnto = [&] {
        auto log = git.git(topic, {"log", "--format=%H", "refs/heads/topic"});
        return log.substr(log.find('\n', log.find('\n') + 1) + 1, main.size());
    };
    ASSERT_TRUE(processEventsUntil([&] {
        return rebasedOnto() == main && !tab->model()->isBranchActionRunning();
    })) << tab->model()->status().value_or("");
    EXPECT_EQ(git.git(topic, {"log", "-1", "--format=%s"}), "Count tabs twice\n");

    // Another worktree, then this one again: each time a fresh model, back at the branch's scope.
    choose(*tab, PullRequestScope::open);
    auto quietRow = read(quiet);
    ASSERT_TRUE(quietRow);
    dashboard().setSelection(*quietRow);
    auto* quietTab = this->tab(quiet);
    ASSERT_NE(quietTab, nullptr);
    ASSERT_TRUE(
        processEventsUntil([&] { return quietTab->content() == PullRequestsView::Content::composer; }));
    savePictures(window(), "PullRequestTabComposer");
    dashboard().setSelection(*read(topic));
    tab = this->tab(topic);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(
        processEventsUntil([&] { return settled(*tab) && tab->loadedIdentity() == tab->identity(); }));
    EXPECT_NE(tab->model(), model);
    EXPECT_EQ(tab->model()->scope(), PullRequestScope::worktree);

    // A branch stacked on topic in the same worktree: the kept tab is handed the new branch and shows
    // the stack.
    QPointer<PullRequestsView> kept = tab;
    model = tab->model();
    git.git(topic, {"checkout", "-q", "-b", "topic-tests"});
    git.commitFile(topic, "tests.c", "int tested = 1;\n", "Test the tabs");
    ASSERT_TRUE(read(topic));
    ASSERT_TRUE(processEventsUntil([&] { return kept && kept->stackStrip() && settled(*kept); }))
        << ::testing::PrintToString(tab->model()->stacking().stack.branches);
    EXPECT_EQ(this->tab(topic), kept.data());
    EXPECT_EQ(kept->model(), model);
    EXPECT_EQ(kept->model()->items().size(), 3u);
    savePictures(window(), "PullRequestTabStackStrip");
}

// Kept apart from the scenario above: it drives the composer and the footer's Open shortcut.
TEST_F(PullRequestTabEndToEnd, TheComposerOpensAPullRequestForABranchWithoutOne) {
    ThrowawaySigningKey key;
    makeRepository(key);
    git.commitFile(quiet, "quiet.c", "int quiet = 1;\n", "Quiet down the parser");
    git.git(quiet, {"push", "-q", "-u", "origin", "quiet"});
    auto quietRow = read(quiet);
    ASSERT_TRUE(quietRow);
    view().setShowsUtilityPane(true);
    view().setUtilityTabName("pullRequests");
    dashboard().setSelection(*quietRow);
    auto* tab = this->tab(quiet);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return tab->content() == PullRequestsView::Content::composer; }));
    auto* composer = tab->composer();
    ASSERT_NE(composer, nullptr);
    auto* title = composer->titleField();
    ASSERT_NE(title, nullptr);

    ASSERT_TRUE(
        processEventsUntil([&] { return tab->footer()->control(PullRequestFooterView::Control::open); }));
    QApplication::setActiveWindow(&window());
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Quiet down the parser"));
    auto* open = tab->footer()->control(PullRequestFooterView::Control::open);
    ASSERT_TRUE(processEventsUntil([&] { return open->isEnabled(); }));
    QTest::keyClick(title, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] {
        auto lines = ghCommandLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(" pr create ") != std::string::npos;
        });
    })) << ::testing::PrintToString(ghCommandLines());
    ASSERT_TRUE(processEventsUntil([&] { return !tab->model()->isOpening(); }));
    EXPECT_EQ(tab->model()->selected() ? tab->model()->selected()->number : 0, 42);
}

} // namespace
} // namespace corvanta::testing
