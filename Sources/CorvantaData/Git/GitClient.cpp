#include "CorvantaData/Git/GitClient.h"

#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/Git/GitTemporaryFiles.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitChecks/RuleFileCheck.h"
#include "CorvantaData/GitHost/AccountGitIdentity.h"
#include "CorvantaData/GitHost/HostGitSettings.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Platform/NetworkMonitor.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

struct VersionCache {
    std::mutex mutex;
    std::optional<std::pair<int, int>> version;
};

VersionCache& versionCache() {
    static VersionCache cache;
    return cache;
}

// "git version 2.39.5" (also with a vendor suffix) gives (2, 39).
std::optional<std::pair<int, int>> parseVersion(std::string_view text) {
    constexpr std::string_view lead = "git version ";
    auto start = text.find(lead);
    if (start == std::string_view::npos)
        return std::nullopt;
    auto rest = text.substr(start + lead.size());
    int major = 0, minor = 0;
    auto [afterMajor, majorError] = std::from_chars(rest.data(), rest.data() + rest.size(), major);
    if (majorError != std::errc() || afterMajor == rest.data() + rest.size() || *afterMajor != '.')
        return std::nullopt;
    auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, rest.data() + rest.size(), minor);
    if (minorError != std::errc() || afterMinor == afterMajor + 1)
        return std::nullopt;
    return std::pair{major, minor};
}

// The repositories a network command names: every one of "fetch --multiple", else the first word
// that is no option.
std::vector<std::string> namedRepositories(const std::vector<std::string>& words) {
    bool multiple =
        words.front() == "fetch" && std::find(words.begin(), words.end(), "--multiple") != words.end();
    std::vector<std::string> named;
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        if (word->starts_with('-'))
            continue;
        named.push_back(*word);
        if (!multiple)
            break;
    }
    return named;
}

// For a network command whose remote git reaches on this machine: refuses with
// RepositoryConfigCheck::Refused when that repository's configuration names a program, and makes the
// pack program git starts there run with the prefix's overrides (no hooks), adding to `prefix` or
// `words`.
void guardRemoteCommand(std::vector<std::string>& prefix, std::vector<std::string>& words,
                        const std::string& directory, std::chrono::milliseconds timeLimit) {
    const auto base = prefix;
    bool pushing = words.front() == "push";
    // The reads run on a runner of their own, like the configuration check's.
    FoundationProcessRunner runner;
    auto read = [&](const std::vector<std::string>& words) -> std::optional<ProcessResult> {
        auto command = base;
        command.insert(command.end(), words.begin(), words.end());
        try {
            return runner.run(command, directory, {}, std::nullopt, {}, timeLimit);
        } catch (const TimeLimitError&) {
            throw TimeLimitError(GitClient::commandText(words), timeLimit);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };

    // A push that recursed into submodules would push them on to their own remotes, unguarded.
    if (pushing)
        prefix.insert(prefix.end(), {"-c", "push.recurseSubmodules=no"});

    auto named = namedRepositories(words);
    if (named.empty() && words.front() != "clone") {
        // Git picks the branch's remote or origin: every configured remote is looked at.
        if (auto listed = read({"remote"}); listed && listed->succeeded())
            named = GitClient::lines(listed->standardOutput);
    }

    auto program = gitremoteinput::packProgram(base, pushing ? "receive-pack" : "upload-pack");
    bool anonymousLocal = false;
    for (const auto& repository : named) {
        std::vector<std::string> urls;
        bool configured = false;
        if (words.front() == "clone") {
            urls = {repository};
        } else {
            std::vector<std::string> query{"remote", "get-url", "--all"};
            if (pushing)
                query.emplace_back("--push");
            query.push_back(repository);
            auto result = read(query);
            // Where git cannot tell, the command itself fails the same way.
            if (!result)
                continue;
            if (result->succeeded()) {
                urls = GitClient::lines(result->standardOutput);
                configured = true;
            } else if (result->status == 2) {
                // No such remote: git takes the word itself as the URL.
                urls = {repository};
            } else {
                continue;
            }
        }
        bool local = false;
        for (const auto& url : urls) {
            if (!gitremoteinput::isLocal(url))
                continue;
            local = true;
            for (const auto& other :
                 gitremoteinput::localRepositories(gitremoteinput::localPath(url, directory)))
                RepositoryConfigCheck::shared().require(base, other, timeLimit);
        }
        if (!local)
            continue;
        if (configured)
            prefix.insert(prefix.end(), {"-c", "remote." + repository +
                                                   (pushing ? ".receivepack=" : ".uploadpack=") + program});
        else
            anonymousLocal = true;
    }
    if (anonymousLocal)
        words.insert(words.begin() + 1, (pushing ? "--receive-pack=" : "--upload-pack=") + program);
}

// Throws RepositoryConfigCheck::Refused when git must not run in `directory`. For a folder of the
// shared workspace, the check's reads run where the command will, and the result is where the
// checked repository is: git there is pointed at it, so that a location file or link changed after
// the check changes nothing.
std::optional<RepositoryConfigCheck::Location> requireConfiguration(const GitClient& git,
                                                                    const std::string& directory) {
    if (!git.runsInSandbox(directory)) {
        RepositoryConfigCheck::shared().require(GitClient::commandPrefix(), directory, git.timeLimits.local);
        return std::nullopt;
    }
    RepositoryConfigCheck::Reader reader =
        [&git](const std::vector<std::string>& words, const std::string& folder,
               const RepositoryConfigCheck::Environment& environment, std::chrono::milliseconds limit) {
            return git.sandbox->run(GitClient::sandboxCommand(words, false), folder, environment, {}, limit);
        };
    return RepositoryConfigCheck::shared().require(reader, git.sandbox->named(directory),
                                                   git.timeLimits.local);
}

// Commands that write commits (or stash entries) and so name an author and a committer.
bool makesCommits(const std::string& word) {
    static const std::set<std::string, std::less<>> words{"commit", "rebase", "cherry-pick", "merge",
                                                          "revert", "am",     "stash"};
    return words.contains(word);
}

} // namespace

GitClient::GitClient(std::shared_ptr<ProcessRunner> runner, std::function<bool()> isOnline)
    : runner(std::move(runner)), isOnline(std::move(isOnline)) {
    if (!this->isOnline)
        this->isOnline = [] { return NetworkMonitor::shared().isOnline(); };
}

const std::vector<std::string>& GitClient::basePrefix() {
    static const std::vector<std::string> prefix{
        "git", "--no-optional-locks",       "-c", "core.fsmonitor=",     "-c", "core.sshCommand=/usr/bin/ssh",
        "-c",  "core.hooksPath=/dev/null",  "-c", "core.pager=cat",      "-c", "protocol.ext.allow=never",
        "-c",  "diff.mnemonicPrefix=false", "-c", "diff.noprefix=false",
    };
    return prefix;
}

std::vector<std::string> GitClient::commandPrefix() {
    auto prefix = basePrefix();
    auto host = HostGitSettings::current(basePrefix()).overrides();
    prefix.insert(prefix.end(), host.begin(), host.end());
    return prefix;
}

GitClient::Environment GitClient::configurationEnvironment() {
    Environment environment;
    auto prefix = commandPrefix();
    int count = 0;
    for (std::size_t index = 1; index + 1 < prefix.size(); ++index) {
        if (prefix[index] != "-c")
            continue;
        const auto& setting = prefix[++index];
        auto equals = setting.find('=');
        environment["GIT_CONFIG_KEY_" + std::to_string(count)] = setting.substr(0, equals);
        environment["GIT_CONFIG_VALUE_" + std::to_string(count)] =
            equals == std::string::npos ? std::string() : setting.substr(equals + 1);
        ++count;
    }
    environment["GIT_CONFIG_COUNT"] = std::to_string(count);
    return environment;
}

const std::vector<std::string>& GitClient::pinnedSettings() {
    // Colour: the section's own setting wins over color.ui, so each that a command the application
    // reads could honour is fixed too.
    static const std::vector<std::string> settings{
        "-c", "color.ui=never",
        "-c", "color.diff=never",
        "-c", "color.status=never",
        "-c", "color.branch=never",
        "-c", "color.showBranch=never",
        "-c", "color.grep=never",
        "-c", "color.interactive=never",
        "-c", "column.ui=never",
        "-c", "core.quotePath=true",
        "-c", "status.showUntrackedFiles=normal",
        "-c", "status.relativePaths=false",
        "-c", "diff.srcPrefix=a/",
        "-c", "diff.dstPrefix=b/",
        "-c", "diff.relative=false",
        "-c", "diff.context=3",
        "-c", "diff.interHunkContext=0",
        "-c", "diff.suppressBlankEmpty=false",
        "-c", "log.showSignature=false",
        "-c", "log.decorate=short",
        "-c", "i18n.logOutputEncoding=UTF-8",
        "-c", "format.pretty=medium",
    };
    return settings;
}

std::vector<std::string> GitClient::sandboxCommand(const std::vector<std::string>& words, bool pinned) {
    // The server runs its own fixed git: the words after the program go. Repositories there
    // belong to either account, and the server takes no folder outside the workspace. The program
    // settings of this account's configuration stay here: the server fixes its own, and a command
    // line there is the agent's to read.
    const auto& prefix = basePrefix();
    std::vector<std::string> command(prefix.begin() + 1, prefix.end());
    if (pinned)
        command.insert(command.end(), pinnedSettings().begin(), pinnedSettings().end());
    command.insert(command.end(), {"-c", "safe.directory=*"});
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

bool GitClient::runsInSandbox(const std::string& directory) const {
    return sandbox && sandbox->covers(directory);
}

GitClient::ScratchFolder::~ScratchFolder() {
    if (server_)
        server_->removeScratchFolder(path_);
    else
        gittemporary::remove(path_);
}

std::string GitClient::ScratchFolder::write(const std::string& name, std::string_view content) const {
    if (server_)
        return server_->writeScratchFile(path_, name, content);
    auto path = path_ + "/" + name;
    gittemporary::writeNewFile(path, content);
    return path;
}

std::unique_ptr<GitClient::ScratchFolder> GitClient::scratchFolder(const std::string& directory,
                                                                   std::string_view prefix) const {
    if (runsInSandbox(directory))
        return std::unique_ptr<ScratchFolder>(new ScratchFolder(sandbox, sandbox->makeScratchFolder()));
    return std::unique_ptr<ScratchFolder>(new ScratchFolder(nullptr, gittemporary::makeFolder(prefix)));
}

const std::set<std::string, std::less<>>& GitClient::remoteCommands() {
    static const std::set<std::string, std::less<>> commands{"fetch", "push", "pull", "clone", "ls-remote"};
    return commands;
}

std::string GitClient::commandText(const std::vector<std::string>& words) {
    std::string text = "git";
    for (const auto& word : words) {
        text += ' ';
        text += word;
    }
    return text;
}

ProcessResult GitClient::git(const std::vector<std::string>& words, const std::string& directory,
                             const Environment& environment) const {
    if (words.empty())
        throw std::invalid_argument("a git command needs at least one word");
    if (remoteCommands().contains(words.front()) && !isOnline())
        throw OfflineError("git " + words.front());
    auto command = commandPrefix();
    auto location = requireConfiguration(*this, directory);
    rulefiles::require(directory);
    command.insert(command.end(), pinnedSettings().begin(), pinnedSettings().end());
    auto arguments = words;
    bool remote = remoteCommands().contains(words.front());
    if (!remote && runsInSandbox(directory)) {
        // A commit the user makes through the sandbox account is the user's: it carries the identity
        // the host's own git names, never one of the sandbox account's or the repository's settings
        // (which the agent writes). Where the host's git names none, an empty one makes git refuse
        // what needs an identity (a fast-forward does not), and the host's reason comes first.
        auto running = environment;
        std::string refusal;
        if (makesCommits(words.front()))
            running =
                accountGitIdentity(*this, &refusal).value_or(AccountGitIdentity{}).appliedTo(environment);
        if (location)
            for (const auto& [name, value] : location->environment())
                running[name] = value;
        try {
            auto result =
                sandbox->run(sandboxCommand(arguments, true), directory, running, {}, timeLimits.local);
            if (!result.succeeded() && !refusal.empty())
                result.standardError = refusal + "\n" + result.standardError;
            return result;
        } catch (const TimeLimitError& error) {
            throw TimeLimitError(commandText(words), error.limit());
        }
    }
    if (remote)
        guardRemoteCommand(command, arguments, directory, timeLimits.local);
    command.insert(command.end(), arguments.begin(), arguments.end());
    try {
        return runner->run(command, directory, environment, std::nullopt, {},
                           remote ? timeLimits.network : timeLimits.local);
    } catch (const TimeLimitError& error) {
        throw TimeLimitError(commandText(words), error.limit());
    }
}

void GitClient::requireRunnable(const std::string& directory) const {
    requireConfiguration(*this, directory);
    rulefiles::require(directory);
}

std::string GitClient::checked(const std::vector<std::string>& words, const std::string& directory,
                               const Environment& environment) const {
    auto result = git(words, directory, environment);
    if (!result.succeeded())
        throw CommandError(commandText(words), std::move(result));
    return std::move(result.standardOutput);
}

bool GitClient::status(const std::vector<std::string>& words, const std::string& directory) const {
    try {
        return git(words, directory).succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> GitClient::quiet(const std::vector<std::string>& words,
                                            const std::string& directory) const {
    try {
        auto result = git(words, directory);
        if (!result.succeeded())
            return std::nullopt;
        return std::move(result.standardOutput);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string GitClient::lenient(const std::vector<std::string>& words, const std::string& directory) const {
    try {
        return git(words, directory).standardOutput;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> GitClient::lines(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string GitClient::trimmed(std::string_view text) {
    return std::string(unicode::trimmed(text));
}

std::optional<std::int64_t> GitClient::integer(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parsed with its sign so that the lowest 64-bit value is still in range.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> GitClient::installedVersion() const {
    auto& cache = versionCache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.version)
            return cache.version;
    }
    // Read outside the lock: two first callers may both ask, and they agree.
    auto output = quiet({"version"}, "/");
    auto version = output ? parseVersion(*output) : std::nullopt;
    if (version) {
        std::lock_guard lock(cache.mutex);
        cache.version = version;
    }
    return version;
}

void GitClient::forgetInstalledVersion() {
    auto& cache = versionCache();
    std::lock_guard lock(cache.mutex);
    cache.version.reset();
}

bool GitClient::knowsAheadBehindField() const {
    auto version = installedVersion();
    return version && *version >= std::pair{2, 41};
}

} // namespace corvanta
