#pragma once

// Real git repositories in a temporary folder, with the user's own git configuration kept out of
// reach: HOME, XDG_CONFIG_HOME and GIT_CONFIG_GLOBAL point into the folder while a GitSandbox lives.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDomain/Repositories/Repository.h"
#include "TestSupport/TemporaryDirectory.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

namespace corvanta::testing {

// The words of a git command after the fixed prefix and the "-c" pairs a network command adds to it;
// none for any other command.
inline std::optional<std::vector<std::string>> gitWordsOf(const std::vector<std::string>& command) {
    const auto& prefix = GitClient::commandPrefix();
    if (command.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), command.begin()))
        return std::nullopt;
    auto start = command.begin() + static_cast<std::ptrdiff_t>(prefix.size());
    while (command.end() - start >= 2 && *start == "-c")
        start += 2;
    return std::vector<std::string>(start, command.end());
}

// Records every command (and its working directory) before handing it to another runner.
class RecordingRunner : public ProcessRunner {
public:
    explicit RecordingRunner(
        std::shared_ptr<ProcessRunner> inner = std::make_shared<FoundationProcessRunner>())
        : inner_(std::move(inner)) {}

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        record(command, environment);
        return inner_->run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override {
        record(command, environment);
        return inner_->run(command, workingDirectory, environment, outputLimit, std::move(stop), timeLimit);
    }

    std::vector<std::vector<std::string>> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // The words of every git command, as gitWordsOf reads them.
    std::vector<std::vector<std::string>> gitWords() const {
        std::vector<std::vector<std::string>> found;
        for (const auto& command : commands())
            if (auto words = gitWordsOf(command))
                found.push_back(std::move(*words));
        return found;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        commands_.clear();
        environments_.clear();
    }

private:
    void record(const std::vector<std::string>& command, const Environment& environment) {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        environments_.push_back(environment);
    }

    std::shared_ptr<ProcessRunner> inner_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> commands_;
    std::vector<Environment> environments_;
};

// Answers every command from a function, starting nothing.
class ScriptedRunner : public ProcessRunner {
public:
    using Script = std::function<ProcessResult(const std::vector<std::string>& gitWords)>;
    explicit ScriptedRunner(Script script) : script_(std::move(script)) {}

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>&,
                      const Environment&, std::optional<std::int64_t>, std::stop_token) override {
        // Git's words after the prefix; any other command whole.
        auto words = gitWordsOf(command).value_or(command);
        std::lock_guard lock(mutex_);
        seen_.push_back(words);
        return script_(words);
    }
    std::vector<std::vector<std::string>> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> seen_;
};

inline ProcessResult succeeded(std::string output) {
    return ProcessResult{0, std::move(output), "", false};
}

// A temporary folder for repositories, with the environment git reads pointed into it.
class GitSandbox {
public:
    GitSandbox() {
        std::filesystem::create_directories(folder_.path() / "home/.config");
        writeFile(folder_ / "home/gitconfig", "");
        set("HOME", folder_ / "home");
        set("XDG_CONFIG_HOME", folder_ / "home/.config");
        // The host's mirrors of the repositories made here.
        set("XDG_DATA_HOME", folder_ / "home/.local/share");
        set("GIT_CONFIG_GLOBAL", folder_ / "home/gitconfig");
        set("GIT_CONFIG_NOSYSTEM", "1");
        set("GIT_TERMINAL_PROMPT", "0");
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR",
                                 "GIT_CEILING_DIRECTORIES", "GIT_AUTHOR_DATE", "GIT_COMMITTER_DATE"})
            unset(name);
    }
    ~GitSandbox() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    GitSandbox(const GitSandbox&) = delete;
    GitSandbox& operator=(const GitSandbox&) = delete;

    std::string operator/(const std::string& name) const { return folder_ / name; }
    const TemporaryDirectory& folder() const { return folder_; }

    // Plain git (no prefix) in `directory`; throws with git's words when it fails.
    std::string git(const std::string& directory, std::vector<std::string> words,
                    const ProcessRunner::Environment& environment = {}) const {
        words.insert(words.begin(), "git");
        auto result = runner_.run(words, directory, environment);
        if (!result.succeeded())
            throw std::runtime_error(GitClient::commandText({words.begin() + 1, words.end()}) + ": " +
                                     result.standardError + result.standardOutput);
        return result.standardOutput;
    }

    // A repository at `name` on branch main with one commit of "README".
    Repository makeRepository(const std::string& name) const {
        auto path = folder_ / name;
        std::filesystem::create_directories(path);
        git(path, {"init", "-q", "-b", "main"});
        configure(path);
        commitFile(path, "README", "hello\n", "Initial commit");
        return Repository{name, path, std::nullopt};
    }

    // A bare repository at `name` to serve as a remote.
    std::string makeBareRemote(const std::string& name) const {
        auto path = folder_ / name;
        std::filesystem::create_directories(path);
        git(path, {"init", "-q", "--bare", "-b", "main"});
        return path;
    }

    // The repository `fullName` ("owner/name") on a stand-in for GitHub: a bare repository, reached
    // by its https address on GitHub through the sandbox's global configuration, holding one commit
    // of "README" on `branch`, its default branch. Its path.
    std::string githubRepository(const std::string& fullName, const std::string& branch = "main") const {
        git(folder_.string(),
            {"config", "--global", "url." + (folder_ / "github") + "/.insteadOf", "https://github.com/"});
        auto bare = makeBareRemote("github/" + fullName + ".git");
        git(bare, {"symbolic-ref", "HEAD", "refs/heads/" + branch});
        auto seed = makeRepository("github-seeds/" + fullName).path;
        git(seed, {"push", "-q", bare, "main:" + branch});
        return bare;
    }

    // A clone of `remote` at `name`, with origin's HEAD recorded.
    Repository cloneRepository(const std::string& remote, const std::string& name) const {
        auto path = folder_ / name;
        git(folder_.string(), {"clone", "-q", remote, path});
        configure(path);
        return Repository{name, path, std::nullopt};
    }

    // A fork in the host's record of `checkout` (its origin adopted as configured now), as the host
    // records one it adds; `branch`, when given, then pushes there.
    void recordFork(const std::string& checkout, const std::string& name, const std::string& url,
                    const std::optional<std::string>& branch = std::nullopt) const {
        auto mirror = record(checkout);
        mirror.recordRemote(name, url);
        if (branch)
            mirror.recordBranchRemote(*branch, name);
    }
    // The host's record of the main checkout `checkout`, made from its origin as configured now when
    // there is none yet, as the user records it.
    RepositoryMirror record(const std::string& checkout) const {
        GitClient client(std::make_shared<FoundationProcessRunner>(), [] { return true; });
        if (!RepositoryMirror::isRecorded(client.mirrors, checkout)) {
            auto origin = client.configuredOrigin(checkout);
            if (!origin)
                throw std::runtime_error(checkout + " has no origin to record");
            client.recordOrigin(checkout, *origin);
        }
        return *RepositoryMirror::of(client, checkout);
    }

    // The host's record that it made the worktree `worktree` of `checkout`, as it keeps one for every
    // worktree it creates.
    void recordWorktree(const std::string& worktree, const std::string& checkout) const {
        RepositoryMirror::recordWorktree(MirrorSettings{}, worktree, checkout);
    }

    void configure(const std::string& path) const {
        // A main checkout's settings are written as git writes them: three runs of git less for each of the
        // many repositories the tests make.
        const auto settings = std::filesystem::path(path) / ".git/config";
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(settings))) {
            std::string text = readFile(settings.string());
            if (text.find("[user]") == std::string::npos && text.find("[commit]") == std::string::npos) {
                writeFile(settings.string(), text + "[user]\n\tname = Test User\n\temail = test@example.com\n"
                                                    "[commit]\n\tgpgsign = false\n");
                return;
            }
        }
        git(path, {"config", "user.name", "Test User"});
        git(path, {"config", "user.email", "test@example.com"});
        git(path, {"config", "commit.gpgsign", "false"});
    }

    // Writes a file and commits it; `time` (seconds since 1970) fixes both dates when given.
    std::string commitFile(const std::string& directory, const std::string& file, const std::string& content,
                           const std::string& message, std::optional<long> time = std::nullopt) const {
        std::filesystem::create_directories(std::filesystem::path(directory + "/" + file).parent_path());
        writeFile(directory + "/" + file, content);
        git(directory, {"add", "--", file});
        ProcessRunner::Environment environment;
        if (time) {
            auto stamp = "@" + std::to_string(*time) + " +0000";
            environment = {{"GIT_AUTHOR_DATE", stamp}, {"GIT_COMMITTER_DATE", stamp}};
        }
        git(directory, {"commit", "-q", "-m", message}, environment);
        return head(directory);
    }

    std::string head(const std::string& directory, const std::string& revision = "HEAD") const {
        auto output = git(directory, {"rev-parse", revision});
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

private:
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }
    void remember(const std::string& name) {
        if (saved_.contains(name))
            return;
        const char* value = getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    TemporaryDirectory folder_;
    std::map<std::string, std::optional<std::string>> saved_;
    mutable FoundationProcessRunner runner_;
};

// A client on a recording runner, always online unless told otherwise.
struct RecordedClient {
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    GitClient client{runner, [] { return true; }};
};

} // namespace corvanta::testing
