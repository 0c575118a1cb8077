#include "CorvantaData/GitHub/GitHubClient.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <fmt/format.h>

namespace corvanta {

namespace {

struct RecordedPlace {
    std::string mirror;
    std::optional<std::string> fullName;
};

// The mirror of the repository `directory` belongs to by the host's record, and the GitHub
// repository its recorded origin names. Throws RepositoryMirror::Unrecorded saying why when the host
// recorded nothing for it, when git's answer for `directory` disagrees with the record
// (Disagreement), or when the record names no origin that can be read.
RecordedPlace recordedPlace(const GitHubClient& client, const std::string& directory) {
    auto git = client.gitClient();
    auto mirror = RepositoryMirror::of(git, directory);
    if (!mirror)
        throw RepositoryMirror::Unrecorded(
            fmt::format("This repository has no recorded GitHub origin: {}. Corvanta asks GitHub nothing "
                        "for it until you record where it comes from (\"Record origin\u2026\" in the "
                        "menu of the repository's header in the sidebar; for a directory of your own, "
                        "in the menu of its row).",
                        directory));
    auto origin = mirror->remoteURL("origin");
    if (!origin)
        throw RepositoryMirror::Unrecorded(
            fmt::format("Corvanta's record of {} names no origin it can read ({}/config), so it asks GitHub "
                        "nothing for the repository.",
                        mirror->checkout(), mirror->path()));
    return RecordedPlace{mirror->path(), GitHubRemote::fullNameOfURL(*origin)};
}

// Where gh runs when it asks about no repository: none of the agent's files is there, so gh finds no
// repository to act on and no git configuration to read.
constexpr const char* neutralFolder = "/";

} // namespace

void GitHubClient::requireRecorded(const std::string& directory) const {
    recordedPlace(*this, directory);
}

GitClient GitHubClient::gitClient() const {
    GitClient git(runner, isOnline);
    git.mirrors = mirrors;
    git.sandbox = gitServer;
    return git;
}

GitHubClient::GitHubClient(std::shared_ptr<ProcessRunner> runner, std::function<bool()> isOnline)
    : runner(std::move(runner)), isOnline(std::move(isOnline)) {
    if (!this->isOnline)
        this->isOnline = [] { return NetworkMonitor::shared().isOnline(); };
}

std::string GitHubClient::label(const std::vector<std::string>& arguments) {
    std::string text = "gh ";
    for (std::size_t index = 0; index < arguments.size() && index < 2; ++index) {
        if (index > 0)
            text += ' ';
        text += arguments[index];
    }
    return text;
}

ProcessResult GitHubClient::gh(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& directory, bool allowFailure) const {
    return gh(arguments, directory, RunOptions{allowFailure, std::nullopt, {}});
}

ProcessResult GitHubClient::gh(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& directory, const RunOptions& options) const {
    auto name = label(arguments);
    if (!isOnline())
        throw OfflineError(name);
    auto environment = GitClient::configurationEnvironment();
    std::string where = neutralFolder;
    if (directory) {
        // The repository gh asks about is the host's record, never what the agent's files say; gh
        // never runs in the shared workspace, where its git would read the agent's configuration.
        auto place = recordedPlace(*this, *directory);
        where = place.mirror;
        if (place.fullName)
            environment["GH_REPO"] = *place.fullName;
    }
    std::vector<std::string> command{"gh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string text = "gh ";
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0)
            text += ' ';
        text += arguments[index];
    }
    auto limit = timeLimits.request;
    auto result = PerformanceLog::time(PerformanceLog::Kind::network, name, directory.value_or(""), [&] {
        try {
            return runner->run(command, where, environment, options.outputLimit, options.stop, limit);
        } catch (const TimeLimitError& error) {
            throw TimeLimitError(text, error.limit());
        }
    });
    if (result.succeeded() || options.allowFailure)
        return result;
    throw CommandError(std::move(text), std::move(result));
}

} // namespace corvanta
