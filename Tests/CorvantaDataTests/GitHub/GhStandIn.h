#pragma once

// Runs the GitHub client against our gh stand-in (Tests/Fixtures/gh/bin/gh): it records every run
// and answers from prepared answers keyed by the arguments, so tests see exactly what reached gh.

#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::testing {

inline std::string ghFixture(const std::string& name) {
    return readFile(std::string(CORVANTA_FIXTURES_DIR) + "/gh/" + name);
}

class GhStandIn {
public:
    struct Run {
        std::string directory;
        std::vector<std::string> arguments;
        std::optional<std::string> body;       // the "--body-file" file as gh saw it
        std::optional<std::string> mode;       // its permission bits, "600"
        std::optional<std::string> repository; // GH_REPO, when set
    };

    GhStandIn() {
        std::filesystem::create_directories(folder_.path() / "log");
        std::filesystem::create_directories(folder_.path() / "answers");
        runner_ = std::make_shared<Runner>(Runner::Environment{
            {"PATH", std::string(CORVANTA_FIXTURES_DIR) + "/gh/bin:" + currentPath()},
            {"GH_STANDIN_LOG", folder_ / "log"},
            {"GH_STANDIN_ANSWERS", folder_ / "answers"},
        });
    }

    // The question a clone asks GitHub first: whether `fullName` is a repository, and its name now.
    static std::vector<std::string> cloneQuestion(const std::string& fullName) {
        return {"repo", "view", fullName, "--json", "nameWithOwner", "--jq", ".nameWithOwner"};
    }

    // The next run with exactly these arguments ("*" matching any one) prints `output` and exits
    // with `status`. Earlier answers win over later ones.
    void answer(const std::vector<std::string>& arguments, const std::string& output, int status = 0,
                const std::string& error = "") {
        answerFolder(arguments, output, status, error);
    }

    // The next run with these arguments writes its process id to `announce` and then waits to be
    // stopped; after a minute it gives up, fails and leaves the file `announce` + ".finished".
    void hold(const std::vector<std::string>& arguments, const std::filesystem::path& announce) {
        auto folder = answerFolder(arguments, "", 0, "");
        writeFile((folder / "announce").string(), announce.string());
        writeFile((folder / "hold").string(), "");
    }

    // Like `answer`, once the file `await` exists.
    void answerAfter(const std::filesystem::path& await, const std::vector<std::string>& arguments,
                     const std::string& output, int status = 0, const std::string& error = "") {
        auto folder = answerFolder(arguments, output, status, error);
        writeFile((folder / "await").string(), await.string());
    }

    // Drops every prepared answer: runs from now on fail until new answers are given.
    void clearAnswers() {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "answers"))
            std::filesystem::remove_all(entry.path());
    }

    // Like `answer` and `answerAfter`, only for runs whose working folder is `directory`.
    void answerIn(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                  const std::string& output, int status = 0) {
        auto folder = answerFolder(arguments, output, status, "");
        writeFile((folder / "directory").string(), std::filesystem::canonical(directory).string());
    }
    void answerAfterIn(const std::filesystem::path& await, const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, const std::string& output) {
        auto folder = answerFolder(arguments, output, 0, "");
        writeFile((folder / "directory").string(), std::filesystem::canonical(directory).string());
        writeFile((folder / "await").string(), await.string());
    }

    // A private folder for files the tests and the stand-in exchange.
    std::filesystem::path scratch() const { return folder_.path(); }

private:
    std::filesystem::path answerFolder(const std::vector<std::string>& arguments, const std::string& output,
                                       int status, const std::string& error) {
        char name[32];
        std::snprintf(name, sizeof name, "answer-%04d", ++answers_);
        auto folder = folder_.path() / "answers" / name;
        std::filesystem::create_directories(folder);
        std::string lines;
        for (const auto& argument : arguments)
            lines += argument + "\n";
        writeFile((folder / "arguments").string(), lines);
        writeFile((folder / "stdout").string(), output);
        writeFile((folder / "stderr").string(), error);
        writeFile((folder / "status").string(), std::to_string(status));
        return folder;
    }

public:
    // The runner that reaches the stand-in, for a client made around it.
    std::shared_ptr<ProcessRunner> runner() const { return runner_; }
    GitHubClient client(bool online = true) const {
        GitHubClient made(runner_, [online] { return online; });
        made.mirrors = mirrors_;
        return made;
    }

    // Makes `directory` a repository (when it is none yet) whose origin the user recorded as GitHub's
    // `fullName`, in mirrors of the stand-in's own, which clients made from then on use. The mirror's
    // path, where gh then runs for the repository.
    std::string record(const std::string& directory, const std::string& fullName = "acme/tool") {
        mirrors_.folder = (folder_.path() / "mirrors").string();
        if (!std::filesystem::exists(directory + "/.git"))
            git(directory, {"init", "-q"});
        GitClient recording(runner_, [] { return true; });
        recording.mirrors = mirrors_;
        auto mirror =
            RepositoryMirror::record(recording, directory, "https://github.com/" + fullName + ".git");
        return std::filesystem::canonical(mirror.path()).string();
    }

    // A repository in the stand-in's own folder whose origin the user recorded as GitHub's "acme/tool",
    // made at the first call: what gh is asked about where a test needs no repository of its own.
    // Clients that ask about it are made after it.
    std::string repository() {
        auto path = (folder_.path() / "repository").string();
        std::filesystem::create_directories(path);
        record(path);
        return path;
    }

    std::vector<Run> runs() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "log")) {
            if (entry.path().extension() == ".args")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<Run> found;
        for (const auto& file : files) {
            auto text = readFile(file.string());
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
                fields.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            Run run{fields.empty() ? "" : fields.front(), {}, std::nullopt, std::nullopt, std::nullopt};
            if (!fields.empty())
                run.arguments.assign(fields.begin() + 1, fields.end());
            auto stem = file;
            stem.replace_extension();
            if (std::filesystem::exists(stem.string() + ".body"))
                run.body = readFile(stem.string() + ".body");
            if (std::filesystem::exists(stem.string() + ".repo"))
                run.repository = readFile(stem.string() + ".repo");
            if (std::filesystem::exists(stem.string() + ".mode")) {
                auto mode = readFile(stem.string() + ".mode");
                run.mode = mode.substr(0, mode.find('\n'));
            }
            found.push_back(std::move(run));
        }
        return found;
    }

    std::vector<std::vector<std::string>> arguments() const {
        std::vector<std::vector<std::string>> found;
        for (auto& run : runs())
            found.push_back(std::move(run.arguments));
        return found;
    }

private:
    // Lays the stand-in's variables over every child's environment.
    class Runner : public ProcessRunner {
    public:
        explicit Runner(Environment variables) : variables_(std::move(variables)) {}
        using ProcessRunner::run;
        ProcessResult run(const std::vector<std::string>& command,
                          const std::optional<std::string>& workingDirectory, const Environment& environment,
                          std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
            return inner_.run(command, workingDirectory, merged(environment), outputLimit, std::move(stop));
        }
        ProcessResult run(const std::vector<std::string>& command,
                          const std::optional<std::string>& workingDirectory, const Environment& environment,
                          std::optional<std::int64_t> outputLimit, std::stop_token stop,
                          std::chrono::milliseconds timeLimit) override {
            return inner_.run(command, workingDirectory, merged(environment), outputLimit, std::move(stop),
                              timeLimit);
        }

    private:
        Environment merged(const Environment& environment) const {
            auto result = variables_;
            for (const auto& [name, value] : environment)
                result[name] = value;
            return result;
        }

        Environment variables_;
        FoundationProcessRunner inner_;
    };

    static std::string currentPath() {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/bin:/bin";
    }

    TemporaryDirectory folder_;
    std::shared_ptr<Runner> runner_;
    MirrorSettings mirrors_;
    int answers_ = 0;
};

} // namespace corvanta::testing
