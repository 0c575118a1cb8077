// The Messages tab when the agents' git server stops answering under a review read: the failure is said
// at once, naming the repository, and the next read, which succeeds on the server started again, takes
// nothing back. A runner that fails each git run as the client does once the server was given up on
// stands in for the server, so that nothing waits the seconds it takes to give up.

#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUITests/Support/Snapshot.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"
#include "Utility/ErrorsPane.h"

#include <QTextBrowser>
#include <atomic>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

// Runs git as it is; while `stopped`, fails every run with what the sandbox's git server says of a run
// that was waiting when it stopped answering.
class StoppedServer : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>& directory,
                      const Environment& environment, std::optional<std::int64_t> outputLimit,
                      std::stop_token stop) override {
        if (stopped)
            throw SandboxGitServer::Failure(
                std::errc::io_error,
                "Git for the shared workspace (run in the agents' sandbox) stopped answering "
                "while running " +
                    commandName(command) + " in " + directory.value_or("") +
                    "; Corvanta gave up on it after 11 seconds without an answer "
                    "and starts it again for the next git.");
        return inner_.run(command, directory, environment, outputLimit, std::move(stop));
    }
    std::atomic<bool> stopped{false};

private:
    // "git show --patch HEAD": the program and its command, without the options before the command.
    static std::string commandName(const std::vector<std::string>& command) {
        std::size_t at = 1;
        while (at < command.size() && command[at].starts_with('-'))
            at += command[at] == "-c" ? 2 : 1;
        std::string text = "git";
        for (; at < command.size(); ++at)
            text += " " + command[at];
        return text;
    }

    FoundationProcessRunner inner_;
};

TEST(GitServerMessages, AServerThatStoppedAnsweringUnderAReviewReadIsSaidWithTheRepository) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("orchard");
    ReviewRig rig;
    auto server = std::make_shared<StoppedServer>();
    ReviewModel model(
        repository.path, repository.name, GitClient(server, [] { return true; }), [] { return std::nullopt; },
        [] { return std::optional<std::string>(); }, [] { return std::vector<ReviewThread>{}; },
        [](const std::string&, bool) {}, ReviewModel::Environment{&rig.defaults, &rig.log, &rig.status});

    server->stopped = true;
    await(model.reload());
    ASSERT_TRUE(model.hasLoaded());
    // Answering again, as the server started for the next git does: the read succeeds.
    server->stopped = false;
    await(model.reload());
    ASSERT_EQ(paths(model.files()), std::vector<std::string>{"README"});
    EXPECT_FALSE(rig.status.isHolding("Review of orchard"));

    auto messages = rig.messages();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    const std::string said = "Review of orchard: Git for the shared workspace (run in the agents' sandbox) "
                             "stopped answering while running git show ";
    EXPECT_TRUE(messages[0].starts_with(said)) << messages[0];
    EXPECT_NE(messages[0].find(" in " + repository.path + "; Corvanta gave up on it after 11 seconds"),
              std::string::npos)
        << messages[0];
    EXPECT_TRUE(rig.log.entries()[0].isError);

    ObservableDefaults defaults{rig.defaults};
    ErrorsPane pane(true, rig.log, defaults, [](const QUrl&) {});
    pane.resize(560, 320);
    pane.show();
    const auto shown = pane.textView()->textView()->toPlainText();
    EXPECT_TRUE(shown.contains(QString::fromStdString(messages[0]))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Review of orchard: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("stopped answering"))) << shown.toStdString();
    auto picture = snapshot(pane, QStringLiteral("messages-git-server-stopped-answering"));
    expectDrawn(picture, pane, {pane.textView()}, "messages-git-server-stopped-answering");
}

} // namespace
} // namespace corvanta::testing
