#pragma once

// The autofix loop against real components: GitHub's repository is a bare repository behind
// git@github.com (ssh is pointed at a local stand-in), the clone's feature branch is checked out in a
// worktree of the shared workspace, the real quolt server runs the Claude Code stand-in in its autofix
// mode in that worktree, and the gh stand-in comes first on PATH, recording every run and answering
// the pull request's checks by the bare repository's branch tip: failing on the first head, passing
// on any other. Everything lives under one folder, so a child process can take the same world over.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "TestSupport/Eventually.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvanta::testing {

struct AutofixLoopWorld {
    static constexpr const char* sessionName = "corvanta--app--feature--claude";
    static constexpr const char* url = "https://github.com/acme/app/pull/7";
    static constexpr const char* jobLink = "https://github.com/acme/app/actions/runs/40/job/41";

    std::filesystem::path root;
    std::string shared = root / "shared";
    std::string bare = root / "github/acme/app.git";
    std::string repository = shared + "/repositories/app";
    std::string feature = shared + "/worktrees/app/feature";
    std::string stateFile = root / "state/state.json";
    std::string ghLog = root / "gh/log";
    std::string ghAnswers = root / "gh/answers";
    std::string agentRecord = root / "agent";

    WorkspacePaths paths() const {
        return WorkspacePaths::make("tester", shared, root / "sandbox-home", stateFile, root / "app-folder");
    }

    // The world's pull request #7 of "feature" into "main", with `head` as its head.
    static PullRequestSummary summary(const std::string& head) {
        PullRequestSummary made;
        made.number = 7;
        made.title = "Feature";
        made.url = url;
        made.headBranch = "feature";
        made.baseBranch = "main";
        made.headCommit = head;
        made.headRepository = "acme/app";
        return made;
    }

    // The loop as the feedback control starts it: CI failures as the source, pushed automatically.
    PullRequestAutomation startLoop(const SessionService& service, const std::string& head) const {
        auto record = service.feedbackState(repository, feature, summary(head));
        service.updateFeedback(record, [](PullRequestAutomation& stored) {
            stored.autofixCI = true;
            stored.pushAutomatically = true;
        });
        service.startFeedbackLoop(service.currentFeedback(record));
        return service.currentFeedback(record);
    }

    // The variables every process of the world needs: the gh stand-in and the agent stand-in first
    // on PATH, the stand-ins' folders, and ssh to GitHub served from the local folder.
    std::vector<std::pair<std::string, std::string>> environment(const std::string& path) const {
        return {
            {"PATH",
             std::string(CORVANTA_FIXTURES_DIR "/gh/bin:") + CORVANTA_FIXTURES_DIR "/Agents/bin:" + path},
            {"GH_STANDIN_LOG", ghLog},
            {"GH_STANDIN_ANSWERS", ghAnswers},
            {"CORVANTA_FAKE_HOOK_EVENTS", "autofix"},
            {"CORVANTA_FAKE_AGENT_RECORD", agentRecord},
            {"GIT_SSH_COMMAND", root / "github-ssh"},
            {"GIT_SSH_VARIANT", "simple"},
        };
    }

    // The session service of the world, as the application builds it, over `processes`.
    SessionService service(std::shared_ptr<ProcessRunner> processes,
                           std::shared_ptr<const UserDefaults> defaults) const {
        auto where = paths();
        return SessionService(where, GitClient(processes, [] { return true; }),
                              QuoltClient(processes, SandvaultLauncher{"tester"}, false),
                              GitHubClient(processes, [] { return true; }), TranscriptReader{},
                              EventSpool{where.eventsDirectory()}, MetadataStore(where.metadataFile),
                              {std::make_shared<ClaudeCodeRunner>()}, processes, std::nullopt,
                              FoundationModelClient{}, silentLaunchReporter, std::move(defaults));
    }

    // One reading of the dashboard's kind at the service level: every worktree and pane read, then
    // the automation refreshed with those groups; waits for the pass it started.
    static bool servicePass(const SessionService& service) {
        auto groups = service.overview(GitReadScope::all(), {}, true).groups;
        bool changed = service.refreshPullRequestAutomation(groups);
        service.feedbackCollector->wait("autofix");
        return changed;
    }

    // The prompts the agent stand-in took, in order.
    std::vector<std::string> deliveries() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(agentRecord + ".autofix"))
            return lines;
        auto text = readFile(agentRecord + ".autofix");
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    PullRequestAutomation stored() const {
        return MetadataStore(stateFile).loadFromDisk().pullRequestAutomation.at(
            PullRequestAutomation::key(url));
    }
    bool hasStored() const {
        return MetadataStore(stateFile).loadFromDisk().pullRequestAutomation.contains(
            PullRequestAutomation::key(url));
    }

    std::string resultFile(const std::string& attemptID) const {
        return shared + "/corvanta/prompts/autofix-" + attemptID + ".json";
    }

    // The record's state and every gh run, for a failure's message.
    std::string explain() const {
        std::string text;
        if (hasStored()) {
            auto record = stored();
            text = "pending: " + record.pending + "\nlast: " + record.lastResult + "\n";
        }
        text += "gh runs:\n";
        for (const auto& run : ghRuns()) {
            for (const auto& word : run)
                text += word + " ";
            text += "\n";
        }
        return text;
    }

    std::string tip(const GitSandbox& sandbox) const { return sandbox.head(bare, "refs/heads/feature"); }

    // gh's runs, each as its words.
    std::vector<std::vector<std::string>> ghRuns() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(ghLog))
            if (entry.path().extension() == ".args")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> runs;
        for (const auto& file : files) {
            auto text = readFile(file.string());
            std::vector<std::string> fields;
            for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
                 start = end + 1)
                fields.push_back(text.substr(start, end - start));
            if (!fields.empty())
                fields.erase(fields.begin()); // the working folder
            runs.push_back(std::move(fields));
        }
        return runs;
    }
};

// Builds the world's files: repositories, the ssh stand-in and gh's answers. Needs the environment of
// `AutofixLoopWorld::environment` and a git sandbox in place.
class AutofixLoopBuilder {
public:
    AutofixLoopBuilder(const AutofixLoopWorld& world, const GitSandbox& sandbox)
        : world_(world), sandbox_(sandbox) {}

    // Returns the pull request's first head.
    std::string build() const {
        namespace fs = std::filesystem;
        for (const auto& folder : {world_.ghLog, world_.ghAnswers, std::string(world_.root / "state"),
                                   world_.shared + "/repositories", world_.shared + "/corvanta/events",
                                   std::string(world_.root / "github/acme")})
            fs::create_directories(folder);
        const auto ssh = world_.root / "github-ssh";
        writeFile(ssh, "#!/bin/sh\nfor command; do :; done\ncd '" + (world_.root / "github").string() +
                           "' || exit 1\nexec sh -c \"$command\"\n");
        ::chmod(ssh.c_str(), 0755);

        sandbox_.git(world_.root / "github/acme", {"init", "-q", "--bare", "-b", "main", "app.git"});
        fs::create_directories(world_.repository);
        sandbox_.git(world_.repository, {"init", "-q", "-b", "main"});
        sandbox_.configure(world_.repository);
        sandbox_.commitFile(world_.repository, "README", "hello\n", "Initial commit");
        sandbox_.git(world_.repository, {"remote", "add", "origin", "git@github.com:acme/app.git"});
        sandbox_.git(world_.repository, {"push", "-q", "-u", "origin", "main"});
        sandbox_.git(world_.repository, {"remote", "set-head", "origin", "main"});
        // The user recorded where the repository comes from, and the host made the session's worktree.
        sandbox_.record(world_.repository);
        sandbox_.git(world_.repository, {"worktree", "add", "-q", "-b", "feature", world_.feature, "main"});
        sandbox_.recordWorktree(world_.feature, world_.repository);
        auto first = sandbox_.commitFile(world_.feature, "pr.txt", "first version\n", "Start the feature");
        sandbox_.git(world_.feature, {"push", "-q", "-u", "origin", "feature"});

        answerChecks(first);
        return first;
    }

    // gh's answers: the pull request by the bare repository's tip, the main branch's required check,
    // the failing job's log, and the repository's facts.
    void answerChecks(const std::string& first) const {
        answer("view-failing", {"pr", "view", "7", "--json", "*"}, view("FAILURE", "OPEN"), "tip-is", first);
        answer("view-passing", {"pr", "view", "7", "--json", "*"}, view("SUCCESS", "OPEN"), "tip-is-not",
               first);
        answer("branch", {"api", "repos/{owner}/{repo}/branches/main", "--jq", GitHubClient::branchQuery()},
               R"({"protected":true,"required":["build"]})");
        answer("rules", {"api", "repos/{owner}/{repo}/rules/branches/main"}, "[]");
        answer("log", {"api", "repos/{owner}/{repo}/actions/jobs/41/logs"},
               "2026-01-01T00:00:00.0000000Z ##[error]pr.txt: expected the fixed version\n");
        answer("private", {"api", "repos/{owner}/{repo}", "--cache", "60s"}, R"({"private":true})");
        answer("permission", {"repo", "view", "--json", "viewerPermission", "--jq", ".viewerPermission"},
               "WRITE\n");
    }

    // The pull request closed: every view answers it so.
    void closePullRequest() const {
        std::filesystem::remove_all(world_.ghAnswers + "/view-failing");
        std::filesystem::remove_all(world_.ghAnswers + "/view-passing");
        answer("view-closed", {"pr", "view", "7", "--json", "*"}, view("FAILURE", "CLOSED"));
    }

private:
    std::string view(const std::string& conclusion, const std::string& state) const {
        return R"({"number":7,"title":"Feature","url":")" + std::string(AutofixLoopWorld::url) +
               R"(","headRefName":"feature","headRefOid":"@TIP@","baseRefName":"main","state":")" + state +
               R"(","isDraft":false,"author":{"login":"octocat"},"body":"","labels":[],)"
               R"("headRepository":{"id":"R_1","name":"app","nameWithOwner":"acme/app"},)"
               R"("statusCheckRollup":[{"__typename":"CheckRun","name":"build","status":"COMPLETED",)"
               R"("conclusion":")" +
               conclusion + R"(","workflowName":"CI","detailsUrl":")" + AutofixLoopWorld::jobLink + R"("}]})";
    }

    void answer(const std::string& name, const std::vector<std::string>& words, const std::string& output,
                const std::string& tipRule = "", const std::string& tipCommit = "") const {
        auto folder = world_.ghAnswers + "/" + name;
        std::filesystem::create_directories(folder);
        std::string lines;
        for (const auto& word : words)
            lines += word + "\n";
        writeFile(folder + "/arguments", lines);
        writeFile(folder + "/stdout", output);
        writeFile(folder + "/tip", world_.bare + "\nfeature\n");
        if (!tipRule.empty())
            writeFile(folder + "/" + tipRule, tipCommit);
    }

    const AutofixLoopWorld& world_;
    const GitSandbox& sandbox_;
};

} // namespace corvanta::testing
