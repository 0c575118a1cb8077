#pragma once

// A shared workspace holding a repository and a linked worktree with an uncommitted change, a service
// over it whose sandbox launcher runs through the sudo stand-in, and the agent stand-ins as reviewers.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Sessions/SandboxStandIn.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaDomain/Json/Json.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::testing {

// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            saved_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() { saved_ ? setenv(name_.c_str(), saved_->c_str(), 1) : unsetenv(name_.c_str()); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

struct LocalReviewRig {
    SessionFixture fixture;
    SandboxStandIn sudo;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string shared = fixture.paths.sharedWorkspace;
    std::string repository = shared + "/repositories/app";
    std::string worktree = shared + "/worktrees/app/feature";
    std::string reviews = shared + "/corvanta/reviews";
    // The host's own files, outside the workspace: nothing a run does may touch them.
    std::string outside = fixture.sandbox / "outside";
    std::string sudoLog = fixture.sandbox / "sudo.log";
    std::string record = fixture.sandbox / "agent-record";
    ScopedVariable logVariable{"SUDO_STANDIN_LOG", sudoLog};
    ScopedVariable recordVariable{"CORVANTA_FAKE_AGENT_RECORD", record};
    std::optional<ScopedVariable> answerVariable;
    std::optional<ScopedVariable> statusVariable;
    SessionService service = makeService();

    LocalReviewRig() {
        std::filesystem::create_directories(repository);
        fixture.sandbox.git(repository, {"init", "-q", "-b", "main"});
        fixture.sandbox.configure(repository);
        fixture.sandbox.commitFile(repository, "README", "hello\n", "Initial commit", 1'600'000'000);
        std::filesystem::create_directories(shared + "/worktrees/app");
        fixture.sandbox.git(repository, {"worktree", "add", "-q", "-b", "feature", worktree});
        // The host's record of the worktree, which it keeps for every worktree it makes.
        fixture.sandbox.recordWorktree(worktree, repository);
        writeFile(worktree + "/README", "hello\nworld\n");
        std::filesystem::create_directories(outside);
        writeFile(outside + "/keep.txt", "the host's own file\n");
    }

    // Gives the repository an origin at `url`, adopted into the host's record.
    void setOrigin(const std::string& url) const {
        fixture.sandbox.git(repository, {"config", "remote.origin.url", url});
        fixture.sandbox.record(repository);
    }

    SessionService makeService() {
        auto processes = std::make_shared<FoundationProcessRunner>(fixture.sandbox / "output");
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        SessionService made(fixture.paths, fixture.git, quolt, GitHubClient(processes, [] { return false; }),
                            TranscriptReader{}, EventSpool{fixture.paths.eventsDirectory()}, fixture.store,
                            {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()},
                            processes, std::nullopt, FoundationModelClient{}, silentLaunchReporter, defaults);
        made.hostToolFolders = {std::string(CORVANTA_FIXTURES_DIR) + "/Agents/bin"};
        return made;
    }

    // The operations with run folder names "RUN-1", "RUN-3", … and session ids "RUN-2", "RUN-4", ….
    LocalReviewOperations operations() const {
        auto made = service.localReviews();
        made.makeID = [count = std::make_shared<int>(0)] { return "RUN-" + std::to_string(++*count); };
        return made;
    }

    // README as the worktree changed it: "world" added as new-side line 2.
    static std::vector<DiffFile> files() {
        using K = DiffLine::Kind;
        return {DiffFile("README", {DiffHunk{1, 1, {{K::context, "hello"}, {K::addition, "world"}}}})};
    }

    // The reviewer's standard output for `findings` in its tool's own format.
    static std::string answer(AgentKind reviewer, const Json& findings) {
        Json structured = Json::object();
        structured["findings"] = findings;
        if (reviewer == AgentKind::codexCLI)
            return structured.dump();
        Json result = Json::object();
        result["type"] = "result";
        result["is_error"] = false;
        result["structured_output"] = structured;
        return result.dump();
    }

    static Json finding(const std::string& path, std::optional<int> line, const std::string& title) {
        Json value = Json::object();
        value["path"] = path;
        value["line"] = line ? Json(*line) : Json(nullptr);
        value["title"] = title;
        value["body"] = "Because.";
        return value;
    }

    // The stand-ins print this file for a review run and exit with `status`.
    void reviewerAnswers(const std::string& output, int status = 0) {
        auto path = fixture.sandbox / "answer.json";
        writeFile(path, output);
        answerVariable.emplace("CORVANTA_FAKE_AGENT_OUTPUT", path);
        statusVariable.emplace("CORVANTA_FAKE_AGENT_STATUS", std::to_string(status));
    }

    // What is left in the reviews folder; empty when it does not exist.
    std::vector<std::string> leftInReviews() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(reviews, error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Every word of every sandboxed command, one list per call.
    std::vector<std::vector<std::string>> sandboxedCommands() const {
        std::vector<std::vector<std::string>> calls;
        std::string text = readFile(sudoLog);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            std::vector<std::string> words;
            std::string line = text.substr(start, end - start);
            std::size_t from = 0;
            for (auto at = line.find('\037'); at != std::string::npos; at = line.find('\037', from)) {
                words.push_back(line.substr(from, at - from));
                from = at + 1;
            }
            words.push_back(line.substr(from));
            calls.push_back(words);
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return calls;
    }

    // The names in `outside` and their contents.
    std::map<std::string, std::string> outsideFiles() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside))
            found[entry.path().lexically_relative(outside).string()] =
                entry.is_regular_file() ? readFile(entry.path().string()) : "<folder>";
        return found;
    }
};

} // namespace corvanta::testing
