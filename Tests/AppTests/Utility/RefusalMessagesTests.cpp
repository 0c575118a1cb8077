// The Messages tab over the dashboard model of a repository cloned by hand, whose origin nobody
// recorded: a launch that fetched nothing and the new-session form's listings that asked GitHub
// nothing each say why in the messages, on the first time, as the roads of the product write them.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"
#include "Utility/ErrorsPane.h"

#include <QTextBrowser>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

TEST(RefusalMessages, AnUnrecordedOriginIsSaidInTheMessagesTabOnTheFirstTime) {
    LaunchRig launch;
    auto& rig = launch.rig;
    auto remote = rig.sandbox.makeBareRemote("remote.git");
    rig.sandbox.git(launch.app.path, {"remote", "add", "origin", remote});
    rig.sandbox.git(launch.app.path, {"push", "-q", "-u", "origin", "main"});

    const LaunchDraft draft{"Add a dark mode", PromptSource::prompt, AgentKind::claudeCode, {},
                            std::nullopt,      std::nullopt,         std::nullopt};
    const std::string sessionName = "corvanta--app--dark--claude";
    auto failure = launch.drive(launch.model->run(
        draft, launch.app, "add_a_dark_mode", std::nullopt, [&](const SessionService& service) {
            auto path = service.createWorktreePath(launch.app, "dark", std::nullopt);
            launch.listed->list(path, sessionName);
            return sessionName;
        }));
    ASSERT_FALSE(failure) << failure->message;
    auto issues = launch.drive(launch.model->listOpenIssues(launch.app));
    auto pullRequests = launch.drive(launch.model->listOpenPullRequests(launch.app));
    ASSERT_TRUE(issues.failure && pullRequests.failure);

    std::vector<std::string> messages;
    for (const auto& entry : rig.errors.entries())
        messages.push_back(entry.message);
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_TRUE(messages[0].starts_with("app: Remotes not fetched: Corvanta has no recorded origin for `" +
                                        launch.app.path + "`"))
        << messages[0];
    EXPECT_EQ(messages[1], "Open issues of app: " + *issues.failure);
    EXPECT_EQ(messages[2], "Open pull requests of app: " + *pullRequests.failure);

    InMemoryUserDefaults store;
    ObservableDefaults defaults{store};
    ErrorsPane pane(true, rig.errors, defaults, [](const QUrl&) {});
    pane.resize(560, 520);
    pane.show();
    // As drawn: the path between backticks is set as code.
    const auto shown = pane.textView()->textView()->toPlainText();
    for (auto message : messages) {
        std::erase(message, '`');
        EXPECT_TRUE(shown.contains(QString::fromStdString(message))) << message;
    }
    auto picture = snapshot(pane, QStringLiteral("messages-unrecorded-origin"));
    expectDrawn(picture, pane, {pane.textView()}, "messages-unrecorded-origin");
}

} // namespace
} // namespace corvanta::testing
