// The seven launch requests on the real session service over real git, with a terminal server and a
// GitHub tool that refuse everything and record what they were asked: the draft each records, the row
// its launch belongs to, the placeholder it shows and the service operation it ran.

#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "DashboardFeatureTests/Launch/LaunchRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Refuses every command but git, which reads the host's record before GitHub is asked, and keeps
// the words of each.
class RecordingRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>& directory,
                      const Environment& environment, std::optional<std::int64_t> limit,
                      std::stop_token stop) override {
        {
            // The lock covers only the append. Holding it while git runs would make the query
            // methods and commands from other threads wait for the whole process. Refused commands
            // are recorded too, which is how the tests see what was attempted.
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
        }
        // The empty check comes first because `front()` on an empty vector is undefined. Only the
        // bare word `git` in first place is let through, so git behind another launcher is
        // refused.
        if (!command.empty() && command.front() == "git")
            return FoundationProcessRunner().run(command, directory, environment, limit, std::move(stop));
        // A refusal is an ordinary result, not an exception, so the service meets it on the same
        // path as a command that ran and failed.
        return ProcessResult{1, "", "refused", false};
    }
    // Whether some command held every one of the words, in order.
    bool ran(const std::vector<std::string>& words) const {
        std::lock_guard lock(mutex_);
        // `std::search` wants the words next to each other: `issue view 42` is found inside `gh
        // issue view 42 --json title`, but not in `gh issue view --json title 42`.
        for (const auto& command : commands_)
            if (std::search(command.begin(), command.end(), words.begin(), words.end()) != command.end())
                return true;
        return false;
    }
    // Whether some word of some command holds the text.
    bool mentioned(const std::string& text) const {
        std::lock_guard lock(mutex_);
        // Looks inside each word separately, so a text split over two arguments is not found.
        for (const auto& command : commands_)
            for (const auto& word : command)
                if (word.find(text) != std::string::npos)
                    return true;
        return false;
    }
    // Looks for `gh` at any position, so a command that starts it through another program, as in
    // `env gh api`, counts too. The whole word must match; a path that merely contains those
    // letters does not.
    bool ranGitHub() const {
        std::lock_guard lock(mutex_);
        return std::any_of(commands_.begin(), commands_.end(), [](const auto& command) {
            return std::find(command.begin(), command.end(), "gh") != command.end();
        });
    }
    // One command per line, for the message of a failed expectation.
    std::string dump() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& command : commands_) {
            for (const auto& word : command)
                text += word + " ";
            text += "\n";
        }
        return text;
    }
    // Called before each launch, so that an answer from `ran` or `ranGitHub` can only come from
    // the launch under test.
    void clear() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }

private:
    // Mutable because the const queries lock it as well.
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> commands_;
};

// Only the terminal server and GitHub clients go through the recorder. The git client keeps the
// rig's own runner, so its commands are neither recorded nor refused and `ran` cannot be used to
// check for them.
SessionService recordingService(testing::DashboardRig& rig, std::shared_ptr<RecordingRunner> recorder) {
    QuoltClient quolt(recorder, SandvaultLauncher{"tester"}, false);
    return rig.sessionService(GitClient(rig.processes, [] { return true; }), quolt,
                              GitHubClient(recorder, [] { return true; }), rig.processes);
}

struct LaunchRequests : ::testing::Test {
    std::shared_ptr<RecordingRunner> recorder = std::make_shared<RecordingRunner>();
    std::unique_ptr<testing::LaunchRig> launch;

    // The rig calls this function from its constructor, so the recorder must already exist by
    // then; as a member initializer it does.
    void SetUp() override {
        launch = std::make_unique<testing::LaunchRig>(
            [this](testing::DashboardRig& rig) { return recordingService(rig, recorder); });
    }
};

TEST_F(LaunchRequests, EachRequestRecordsItsDraftRowAndOperation) {
    auto& rig = *launch;
    // The user recorded where the repository comes from, so that GitHub is asked about it.
    auto origin = rig.rig.sandbox.makeBareRemote("app-origin.git");
    // Pushes to the path, since the remote named `origin` is only added by the next command.
    rig.rig.sandbox.git(rig.app.path, {"push", "-q", origin, "main"});
    rig.rig.sandbox.git(rig.app.path, {"remote", "add", "origin", origin});
    rig.rig.sandbox.record(rig.app.path);
    const AgentLaunchOptions options{"opus", "high"};
    const Worktree topic{"app", rig.app.path, "topic", rig.topic, false};
    // Must be well formed: a malformed identifier is turned down before `gh` is run, and the
    // advisory cases expect the `gh api` call.
    const std::string advisory = "GHSA-jfh8-c2jp-5v3q";

    struct Case {
        const char* name;
        std::function<QCoro::Task<>(DashboardModel&)> request;
        LaunchDraft draft;
        std::optional<std::string>
            placeholder; // the name in the placeholder's path; none: the worktree's path
        // What only that service operation asks of git, gh or the terminal server.
        std::function<bool()> ranOperation;
    };
    std::string promptFile =
        rig.rig.paths.sharedWorkspace + "/corvanta/prompts/corvanta--app--topic--claude.md";
    const std::vector<Case> cases{
        {"createSession with a prompt",
         [&](DashboardModel& model) -> QCoro::Task<> {
             // Unlike the other requests, this one yields a failure value, so a small coroutine
             // awaits it and drops the result to fit the table's `Task<>`. Its captures live in
             // the lambda stored in `cases`, which outlasts the launch.
             auto launching = model.createSession(rig.app, "Add a dark mode toggle to settings",
                                                  AgentKind::claudeCode, options, "main");
             co_await launching;
         },
         {"Add a dark mode toggle to settings", PromptSource::prompt, AgentKind::claudeCode, options,
          std::nullopt, std::nullopt, "main"},
         "add_a_dark_mode",
         [&] {
             // The worktree named from the prompt was made before the terminal server refused.
             std::size_t made = 0;
             // Counts everything in the directory except the topic worktree, adding 1 or 0 per
             // entry. This relies on no earlier launch having left a worktree there, so the case
             // has to stay first in the table.
             for (const auto& entry : std::filesystem::directory_iterator(rig.rig.worktrees + "/app"))
                 made += entry.path().string() != rig.topic;
             return !recorder->ranGitHub() && made == 1;
         }},
        {"createSession from issue 42",
         [&](DashboardModel& model) {
             return model.createSessionFromIssue(42, rig.app, "only the login page", AgentKind::codexCLI,
                                                 options, std::nullopt);
         },
         {"only the login page", PromptSource::issue, AgentKind::codexCLI, options, 42, std::nullopt,
          std::nullopt},
         "issue-42",
         [&] {
             return recorder->ran({"issue", "view", "42"});
         }},
        {"createSession from pull request 7",
         [&](DashboardModel& model) {
             return model.createSessionFromPullRequest(7, rig.app, "", AgentKind::claudeCode, options);
         },
         {"", PromptSource::pullRequest, AgentKind::claudeCode, options, 7, std::nullopt, std::nullopt},
         "pr-7",
         [&] {
             return recorder->ran({"pr", "view", "7"});
         }},
        {"createSession from an advisory",
         [&](DashboardModel& model) {
             return model.createSessionFromAdvisory(advisory, rig.app, "context", AgentKind::claudeCode,
                                                    options, "release");
         },
         {"context", PromptSource::advisory, AgentKind::claudeCode, options, std::nullopt, advisory,
          "release"},
         "improvements",
         [&] {
             // The braces are literal text: `gh api` itself fills in `{owner}` and `{repo}` from
             // the repository, so the recorded word still contains them.
             return recorder->ran({"api", "repos/{owner}/{repo}/security-advisories/" + advisory});
         }},
        {"launchAgent with a prompt",
         [&](DashboardModel& model) {
             return model.launchAgent(topic, "Carry on", AgentKind::claudeCode, options);
         },
         {"Carry on", PromptSource::prompt, AgentKind::claudeCode, options, std::nullopt, std::nullopt,
          std::nullopt},
         std::nullopt,
         [&] { return !recorder->ranGitHub() && testing::readFile(promptFile) == "Carry on"; }},
        {"launchAgent from issue 42",
         [&](DashboardModel& model) {
             return model.launchAgentFromIssue(42, topic, "", AgentKind::codexCLI, options);
         },
         {"", PromptSource::issue, AgentKind::codexCLI, options, 42, std::nullopt, std::nullopt},
         std::nullopt,
         [&] {
             return recorder->ran({"issue", "view", "42"});
         }},
        {"launchAgent from an advisory",
         [&](DashboardModel& model) {
             return model.launchAgentFromAdvisory(advisory, topic, "ctx", AgentKind::claudeCode, options);
         },
         {"ctx", PromptSource::advisory, AgentKind::claudeCode, options, std::nullopt, advisory,
          std::nullopt},
         std::nullopt,
         [&] {
             // The same words as in the advisory session case; only clearing the recorder between
             // cases keeps this from passing on that earlier call.
             return recorder->ran({"api", "repos/{owner}/{repo}/security-advisories/" + advisory});
         }},
    };
    // The cases share one rig, so whatever the expectations read is reset first. Otherwise a
    // leftover failure, placeholder, narration or prompt file could satisfy or break the next
    // case.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        recorder->clear();
        std::filesystem::remove(promptFile);
        rig.model->setLaunchFailures({});
        for (const auto& item : rig.placeholders(rig.app))
            rig.model->forgetPlaceholder(item.worktree);
        rig.narrations.clear();
        // Opened here so that finding it closed afterwards proves the launch closed it.
        rig.model->setShowsNewSession(true);

        rig.drive(test.request(*rig.model));

        EXPECT_FALSE(rig.model->showsNewSession()) << "every launch closes the new-session pane";
        // An assertion rather than an expectation, because the next line dereferences `begin()`,
        // which is not allowed on an empty map.
        ASSERT_EQ(rig.model->launchFailures().size(), 1u);
        const auto& [rowPath, failure] = *rig.model->launchFailures().begin();
        EXPECT_EQ(failure.draft, test.draft);
        EXPECT_FALSE(failure.message.empty());
        // A new session's row is a path such as `<app>/.pending/issue-42-<uuid>`, while its branch
        // is the plain `issue-42`. A launch on an existing worktree uses that worktree's own path
        // and adds no placeholder.
        if (test.placeholder) {
            auto prefix = rig.app.path + "/.pending/" + *test.placeholder + "-";
            EXPECT_TRUE(rowPath.starts_with(prefix)) << rowPath;
            EXPECT_TRUE(isUuid(rowPath.substr(prefix.size()))) << rowPath;
            ASSERT_EQ(rig.placeholders(rig.app).size(), 1u);
            EXPECT_EQ(rig.placeholders(rig.app)[0].worktree.branch, *test.placeholder);
        } else {
            EXPECT_EQ(rowPath, rig.topic);
            EXPECT_TRUE(rig.placeholders(rig.app).empty());
        }
        EXPECT_TRUE(test.ranOperation()) << failure.message << recorder->dump();
        // Guards the next line: `steps` returns an empty list for an unknown path, and `front()`
        // on that is undefined. The rig's copy is needed because the model has dropped its own
        // progress by now, as the last expectation checks.
        ASSERT_EQ(rig.narrations.count(rowPath), 1u);
        EXPECT_EQ(rig.steps(rowPath).front(), "Starting");
        EXPECT_TRUE(rig.model->launchProgresses().empty());
    }
}

TEST_F(LaunchRequests, OnlyThePromptFormHandsItsFailureBack) {
    auto& rig = *launch;
    auto failure =
        rig.drive(rig.model->createSession(rig.app, "Anything", AgentKind::claudeCode, {}, "nope"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "`nope` no longer exists; choose another base branch.");
    // The returned failure is also recorded on the row, so the caller's copy and the model's must
    // agree.
    EXPECT_EQ(rig.model->launchFailures().begin()->second, *failure);
}

// The prompt reaches the agent only through the prompt file, byte for byte; its placeholder name is
// one safe path component.
TEST_F(LaunchRequests, AHostilePromptReachesOnlyThePromptFile) {
    auto& rig = *launch;
    const std::string prompts = rig.rig.paths.sharedWorkspace + "/corvanta/prompts";
    // The third prompt is built with an explicit length because a plain literal would end at its
    // NUL. The last has 20,000 letters before its first space, far more than a file name can hold,
    // so a name taken from it must be shortened.
    const std::vector<std::string> hostile{
        "$(touch pwned) `id` ; rm -rf ~ && echo done",
        "../../etc/passwd\n--help\n-rf",
        std::string("nul\0inside, then \x1b]0;title\x07 and \r\n lines", 39),
        "\u202Eevil\u202C \u200F mark \U0001F468\u200D\U0001F469 e\u0301te\u0301",
        std::string(20'000, 'y') + " long",
    };
    int index = 0;
    for (const auto& prompt : hostile) {
        // Traces the index, which stays readable where the prompt holds control bytes or thousands
        // of letters.
        SCOPED_TRACE(index++);
        recorder->clear();
        // Emptied for each prompt, so the single file found below must come from this launch.
        std::filesystem::remove_all(prompts);
        rig.model->setLaunchFailures({});
        auto failure =
            rig.drive(rig.model->createSession(rig.app, prompt, AgentKind::claudeCode, {}, std::nullopt));
        ASSERT_TRUE(failure) << "the terminal server refuses";
        EXPECT_EQ(failure->draft.text, prompt);

        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(prompts))
            files.push_back(entry.path().string());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(testing::readFile(files[0]), prompt);
        // Twelve bytes, `$(touch pwne` for the first prompt, so a prompt passed on cut short is
        // caught as well as a whole one.
        EXPECT_FALSE(recorder->mentioned(prompt.substr(0, 12))) << "no command carries the prompt itself";

        auto rowPath = rig.model->launchFailures().begin()->first;
        // Cuts by length without comparing the text; the parent path check below confirms that the
        // part removed really was the `.pending` directory.
        auto name = rowPath.substr((rig.app.path + "/.pending/").size());
        EXPECT_EQ(name.find('/'), std::string::npos) << rowPath;
        EXPECT_EQ(std::filesystem::path(rowPath).parent_path().string(), rig.app.path + "/.pending");
        for (const auto& item : rig.placeholders(rig.app))
            rig.model->forgetPlaceholder(item.worktree);
    }
}

TEST_F(LaunchRequests, AHostileAdvisoryIdentifierNeverReachesGitHub) {
    auto& rig = *launch;
    // The second identifier starts with a valid one, which a check of the beginning alone would
    // accept. In the last, a newline replaces the final character, so its length is still that of
    // a valid identifier.
    for (const std::string identifier :
         {"../../../user", "GHSA-jfh8-c2jp-5v3q/../x", "--help", "GHSA-jfh8-c2jp-5v3\n"}) {
        SCOPED_TRACE(identifier);
        recorder->clear();
        rig.model->setLaunchFailures({});
        rig.drive(rig.model->createSessionFromAdvisory(identifier, rig.app, "", AgentKind::claudeCode, {},
                                                       std::nullopt));
        ASSERT_EQ(rig.model->launchFailures().size(), 1u);
        EXPECT_NE(
            rig.model->launchFailures().begin()->second.message.find("is not a security advisory identifier"),
            std::string::npos);
        EXPECT_FALSE(recorder->ranGitHub());
        // The placeholder has the same fixed name as for a valid advisory, so no part of the
        // identifier gets into the branch.
        for (const auto& item : rig.placeholders(rig.app))
            EXPECT_EQ(item.worktree.branch, "improvements");
    }
}

} // namespace
} // namespace corvanta
