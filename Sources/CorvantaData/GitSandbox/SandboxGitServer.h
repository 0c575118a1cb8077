#pragma once

#include "CorvantaData/Processes/ProcessResult.h"
#include "CorvantaData/Sessions/Launch/SandvaultLauncher.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace corvanta {

// The sandbox account's one long-lived git runner ("quolt git server", see Tools/quolt/GitServer.h),
// started through sudo at the first git of the shared workspace and kept for the application's run.
// Git there reads files the agent writes (configuration, ".git" files, "commondir", alternates) and
// may be made to run its programs: run as the agent's own account, none of it gives the agent more.
//
// Any number of threads may run git at once; the server runs them side by side. A server that has
// died, or that does not answer within a run's time limit and a grace, is stopped and a new one is
// started for the next request. Shared by every copy of a GitClient.
class SandboxGitServer {
public:
    using Environment = std::map<std::string, std::string>;

    // A failure of the server itself (it could not be started, stopped answering, ended, refused a
    // folder), worded for the Messages tab: the message is the whole text, without the code's own
    // words (": Input/output error") after it.
    class Failure : public std::system_error {
    public:
        Failure(std::errc code, const std::string& message);
        const char* what() const noexcept override;

    private:
        std::runtime_error message_;
    };

    struct Options {
        // The words after "/usr/bin/env" that start the server and speak its frames on their pipes.
        std::vector<std::string> command;
        // The folder whose git work the server takes.
        std::string workspace;
        // How long a start may take before it counts as failed (sudo, the sandbox runner).
        std::chrono::milliseconds startLimit = std::chrono::minutes(1);
        // How long past a run's own limit an answer may take before the server counts as hung.
        std::chrono::milliseconds grace = std::chrono::seconds(10);
    };

    explicit SandboxGitServer(Options options);
    ~SandboxGitServer();
    SandboxGitServer(const SandboxGitServer&) = delete;
    SandboxGitServer& operator=(const SandboxGitServer&) = delete;

    // The server of the launcher's sandbox account, run in its sandbox profile, for its shared workspace.
    static std::shared_ptr<SandboxGitServer> forSandbox(const SandvaultLauncher& launcher);
    // The words of that start: sudo as the sandbox user, a clean environment, the sandbox runner.
    static std::vector<std::string> sudoCommand(const SandvaultLauncher& launcher);
    // The words that run the program after them as the sandbox account, in its profile: sudo, a clean
    // environment and the sandbox runner. The far side of a move between a mirror and the shared
    // repository runs through them, so that a hook of the agent's runs confined.
    static std::vector<std::string> sandboxWords(const SandvaultLauncher& launcher);
    // The installed "quolt", root-owned, as the set-up puts it on the sandbox user's PATH.
    static constexpr const char* quoltPath = "/usr/local/bin/quolt";

    const std::string& workspace() const { return options_.workspace; }
    // Whether `directory` lies in the workspace, as written or with its links resolved.
    bool covers(const std::string& directory) const;
    // The folder as a run names it to the server: as written inside the workspace; one reached
    // through a link from outside it, with its links resolved (the sandbox shows the server nothing
    // but the workspace and its own home).
    std::string named(const std::string& directory) const;

    // Runs git with `words` (everything after the program) in `directory`. Throws TimeLimitError once
    // the run passed `timeLimit` (git and its process group were stopped), CancellationError when
    // `stop` was requested, and Failure when git could not be started (a missing folder,
    // one outside the workspace, a variable the server does not allow), when the server cannot be
    // started or when it stopped answering.
    ProcessResult run(const std::vector<std::string>& words, const std::string& directory,
                      const Environment& environment, std::stop_token stop,
                      std::chrono::milliseconds timeLimit);

    // A new private folder of the server's, for scratch files of runs (temporary indexes, patches).
    std::string makeScratchFolder();
    // A new file in such a folder; its path.
    std::string writeScratchFile(const std::string& folder, const std::string& name,
                                 std::string_view content);
    // Never throws.
    void removeScratchFolder(const std::string& folder) noexcept;

    // Stops the running server and starts none again: every later run fails. The application calls it
    // at its end, which copies of the client kept by tasks that are never resumed outlive.
    void shutDown();

    // How many servers were started so far, and the running one's process (the sudo), for tests.
    int starts() const;
    std::optional<pid_t> process() const;

private:
    struct Connection;
    std::shared_ptr<Connection> connection();
    // `operation` names the request for a time limit's message ("git status"); `doing` says what it
    // did when the server failed ("running git status in …").
    std::vector<std::string> ask(std::vector<std::string> request, std::chrono::milliseconds limit,
                                 std::stop_token stop, const std::string& operation,
                                 const std::string& doing);

    Options options_;
    std::string realWorkspace_;
    mutable std::mutex mutex_;
    std::shared_ptr<Connection> current_;
    bool closed_ = false;
    int starts_ = 0;
    std::uint64_t nextID_ = 0;
};

} // namespace corvanta
