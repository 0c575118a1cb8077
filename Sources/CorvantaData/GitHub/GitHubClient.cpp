#include "CorvantaData/GitHub/GitHubClient.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/RepositoryConfigCheck.h"
#include "CorvantaData/Git/RuleFileCheck.h"
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"

namespace corvanta {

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
    // gh runs git in the directory (to find the repository, to check out a pull request): the same
    // check and the same fixed settings as the git client's own runs, the latter as git's variables.
    if (directory) {
        RepositoryConfigCheck::shared().require(GitClient::commandPrefix(), *directory);
        rulefiles::require(*directory);
    }
    auto environment = GitClient::configurationEnvironment();
    std::vector<std::string> command{"gh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string text = "gh ";
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0)
            text += ' ';
        text += arguments[index];
    }
    bool cloning = arguments.size() >= 2 && arguments[0] == "repo" && arguments[1] == "clone";
    auto limit = cloning ? timeLimits.clone : timeLimits.request;
    auto result = PerformanceLog::time(PerformanceLog::Kind::network, name, directory.value_or(""), [&] {
        try {
            return runner->run(command, directory, environment, options.outputLimit, options.stop, limit);
        } catch (const TimeLimitError& error) {
            throw TimeLimitError(text, error.limit());
        }
    });
    if (result.succeeded() || options.allowFailure)
        return result;
    throw CommandError(std::move(text), std::move(result));
}

} // namespace corvanta
