// A new user's first window: gh answers as Debian's too old 2.23, as not signed in or as offline, no
// repository is listed and nothing is selected. The repository finder says why it lists no owners once
// its listing has ended, and the Messages tab opens with Ctrl+6 without a worktree.
#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeature/Finder/RepositoryFinderPane.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/DashboardView.h"
#include "Utility/ErrorsPane.h"
#include "Utility/UtilityPane.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

struct GhAnswer {
    std::vector<std::string> arguments;
    std::string output;
    int status = 0;
    std::string error;
};

struct FirstRunCase {
    const char* name;
    std::vector<GhAnswer> answers;
    std::string reason; // how the finder's notice begins
    // A line the Messages tab holds; none when the listing's failure is the finder's alone.
    std::optional<std::string> message;
};

const std::vector<std::string> loginCall = {"api", "user", "--cache", "1h", "--jq", ".login"};
const std::string current =
    "gh version 2.62.0 (2024-11-14)\nhttps://github.com/cli/cli/releases/tag/v2.62.0\n";

const std::vector<FirstRunCase> firstRunCases = {
    {"too-old",
     {{{"--version"},
       "gh version 2.23.0 (2023-02-27)\nhttps://github.com/cli/cli/releases/tag/v2.23.0\n",
       0,
       ""}},
     "gh 2.23.0 is too old: Corvanta needs gh 2.48 or later.",
     "gh 2.23.0 is too old: Corvanta needs gh 2.48 or later. Install a current gh from GitHub's package "
     "repository (https://cli.github.com)."},
    {"not-signed-in",
     {{{"--version"}, current, 0, ""},
      {loginCall, "", 4,
       "To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN "
       "environment variable with a GitHub API authentication token.\n"}},
     "gh is not signed in: run `gh auth login` in a terminal, then open the finder again.",
     std::nullopt},
    {"offline",
     {{{"--version"}, current, 0, ""},
      {loginCall, "", 1,
       "error connecting to api.github.com\ncheck your internet connection or https://githubstatus.com\n"}},
     "GitHub cannot be reached: the machine is offline, or GitHub is down.",
     std::nullopt},
    // No gh anywhere on the path: env says so in its own words and status.
    {"gh-missing",
     {{{"--version"}, "", 127, "/usr/bin/env: 'gh': No such file or directory\n"},
      {loginCall, "", 127, "/usr/bin/env: 'gh': No such file or directory\n"}},
     "gh is not installed: Corvanta needs gh 2.48 or later.",
     std::nullopt},
};

class FirstRun : public ::testing::TestWithParam<FirstRunCase> {
protected:
    void SetUp() override {
        if (!NetworkMonitor::shared().isOnline())
            GTEST_SKIP() << "this machine has no network route: every gh run is refused before gh answers";
        // gh is the stand-in, answering from this test's folder; the rig's failing gh comes after it.
        const std::filesystem::path answers = rig.home / "gh-answers";
        int index = 0;
        for (const auto& answer : GetParam().answers) {
            const auto folder = answers / std::to_string(index++);
            std::filesystem::create_directories(folder);
            std::ofstream arguments(folder / "arguments");
            for (const auto& argument : answer.arguments)
                arguments << argument << '\n';
            std::ofstream(folder / "stdout") << answer.output;
            std::ofstream(folder / "stderr") << answer.error;
            std::ofstream(folder / "status") << answer.status;
        }
        std::filesystem::create_directories(rig.home / "gh-log");
        setenv("GH_STANDIN_LOG", (rig.home / "gh-log").c_str(), 1);
        setenv("GH_STANDIN_ANSWERS", answers.c_str(), 1);
        setenv("PATH", (std::string(CORVANTA_FIXTURES_DIR) + "/gh/bin:" + std::getenv("PATH")).c_str(), 1);

        app = std::make_unique<CorvantaApp>(rig.environment);
        app->dependencies().errorLog.clear(); // the one log of the process
        window().resize(1300, 760);
        window().show();
        QApplication::setActiveWindow(&window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }
    void TearDown() override {
        if (app) {
            window().close();
            EXPECT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
            app->dependencies().hookInstallation().waitForFinished();
        }
        unsetenv("GH_STANDIN_LOG");
        unsetenv("GH_STANDIN_ANSWERS");
    }

    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
};

TEST_P(FirstRun, TheFinderSaysWhyItListsNoOwnersAndCtrl6ShowsTheMessages) {
    const auto& c = GetParam();
    ASSERT_FALSE(dashboard().selection());
    ASSERT_TRUE(dashboard().groups().empty());

    // The sidebar's only row opens the finder; its listing runs, then ends with nothing.
    view().sidebarList()->newRepositoryRow()->click();
    auto* finder = view().unselectedColumn()->findChild<RepositoryFinderPane*>();
    ASSERT_NE(finder, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return finder->listingNotice()->isVisible(); }));
    EXPECT_FALSE(finder->listingIndicator()->isVisible()) << "the spinner still turns";
    EXPECT_TRUE(finder->owners().empty());
    const auto notice = finder->listingNotice()->text().toStdString();
    EXPECT_TRUE(notice.starts_with(c.reason)) << notice;
    EXPECT_NE(notice.find("clone a repository into " + rig.repositoriesDirectory() + "/ yourself"),
              std::string::npos)
        << notice;

    // The picture holds the notice's text where the spinner would be.
    auto picture = snapshot(*finder, QStringLiteral("first-run-finder-") + QString::fromLatin1(c.name));
    const auto noticeArea = areaIn(*finder->listingNotice(), *finder);
    EXPECT_GT(pixelsUnlike(picture, noticeArea, commonColour(picture, noticeArea)), 100)
        << "the notice draws no text";

    // The field takes what is typed at once, through the window as keys go, and Return takes the
    // typed owner.
    for (char key : std::string("octocat"))
        QTest::keyClick(window().windowHandle(), key);
    EXPECT_EQ(finder->query(), "octocat") << "the typed keys went elsewhere";
    QTest::keyClick(window().windowHandle(), Qt::Key_Return);
    EXPECT_EQ(finder->owner(), std::optional<std::string>("octocat"));
    ASSERT_TRUE(processEventsUntil([&] { return finder->listingNotice()->isVisible(); }));
    EXPECT_FALSE(finder->listingIndicator()->isVisible()) << "the spinner still turns for the owner";

    // Ctrl+6 with nothing selected: the Messages tab fills the utility pane.
    QTest::keyClick(&window(), Qt::Key_6, Qt::ControlModifier);
    auto* utility = view().utilityView();
    ASSERT_TRUE(processEventsUntil([&] {
        return utility->unselectedMessages() && utility->unselectedMessages()->isVisible();
    })) << "Ctrl+6 shows no Messages without a worktree";
    auto* messages = utility->unselectedMessages();
    const auto shown = messages->textView()->textView()->toPlainText().toStdString();
    if (c.message) {
        ASSERT_TRUE(messages->textView()->isVisible());
        EXPECT_NE(shown.find(*c.message), std::string::npos) << shown;
        // Written once, however many gh runs it refused.
        const auto first = shown.find(*c.message);
        EXPECT_EQ(shown.find(*c.message, first + 1), std::string::npos) << shown;
    }
    picture = snapshot(*utility, QStringLiteral("first-run-messages-") + QString::fromLatin1(c.name));
    // The log's text, or its empty notice when the listing's failure was the finder's alone.
    const QWidget* shownPart = messages->textView()->isVisible() ? static_cast<QWidget*>(messages->textView())
                                                                 : messages->emptyNotice();
    ASSERT_TRUE(shownPart->isVisible());
    const auto shownArea = areaIn(*shownPart, *utility);
    EXPECT_GT(pixelsUnlike(picture, shownArea, commonColour(picture, shownArea)), 100)
        << "the Messages tab draws nothing";
}

INSTANTIATE_TEST_SUITE_P(Gh, FirstRun, ::testing::ValuesIn(firstRunCases), [](const auto& info) {
    std::string name = info.param.name;
    std::erase(name, '-');
    return name;
});

} // namespace
} // namespace corvanta::testing
