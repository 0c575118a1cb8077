#include "CorvantaData/GitHost/RepositoryMirror.h"

#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitHost/HostGitSettings.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/TimeLimitError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

namespace {

// The ref of the mirror that holds what a push takes from the shared repository.
constexpr std::string_view outgoingRef = "refs/corvanta/outgoing";
// The ref of the mirror that holds what is brought into the shared repository by name.
constexpr std::string_view incomingRef = "refs/corvanta/incoming";

// FNV-1a: stable across runs and builds, which the mirror's name must be.
std::string hashText(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:016x}", hash);
}

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// An absolute path as written, without "." and ".." components or a trailing slash.
std::string spelled(const std::string& path) {
    auto text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

// The host's record of one worktree it created: its spelling, a NUL and its main checkout.
std::string worktreeRecordFile(const MirrorSettings& settings, const std::string& spelling) {
    auto named = RepositoryMirror::pathFor(settings, spelling);
    return settings.mirrorsFolder() + "/worktrees/" + named.substr(named.rfind('/') + 1);
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A row whose path is or passes through a link is matched to no record: the link could lead to
// another repository's checkout, whose record would then act for it.
void requireNoLink(const std::string& path) {
    if (auto link = gitfiles::firstLink(path))
        throw RepositoryMirror::Unrecorded(fmt::format(
            "{} is a link, or is reached through one ({}). Corvanta knows a repository by the path it "
            "is listed under, never by where a link leads, so it fetches, pushes and asks GitHub "
            "nothing for it.",
            path, *link));
}

// Whether a failed push into the shared repository refused nothing but tags it already has
// (a tag of the same name the user or agent made): those stay as they are, as a fetch leaves them.
bool onlyExistingTagsRefused(const ProcessResult& result) {
    bool refused = false;
    for (const auto& line : GitClient::lines(result.standardOutput)) {
        if (!line.starts_with("!\t"))
            continue;
        refused = true;
        auto refs = line.substr(2, line.find('\t', 2) - 2);
        if (!refs.starts_with("refs/tags/") || line.find("(already exists)") == std::string::npos)
            return false;
    }
    return refused;
}

// Throws Unrecorded saying why, when git must not reach `url` with the user's account; a relative
// path is taken from `directory`, as git there takes it.
void requireReachable(const GitClient& git, const std::string& url, const std::string& directory) {
    if (auto why = gitremoteinput::refusal(url, directory, RepositoryMirror::agentFolders(git)))
        throw RepositoryMirror::Unrecorded(*why);
}

} // namespace

gitremoteinput::AgentFolders RepositoryMirror::agentFolders(const GitClient& git) {
    auto agents = git.mirrors.agents;
    if (agents.workspace.empty() && git.sandbox)
        agents.workspace = git.sandbox->workspace();
    return agents;
}

RepositoryMirror::RepositoryMirror(GitClient git, std::string path, std::string checkout)
    : git_(std::move(git)), path_(std::move(path)), checkout_(std::move(checkout)) {}

std::string RepositoryMirror::pathFor(const MirrorSettings& settings, const std::string& checkout) {
    auto name = checkout.substr(checkout.rfind('/') + 1);
    std::string plain;
    for (char c : name.substr(0, 40))
        plain += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return settings.mirrorsFolder() + "/" + plain + "-" + hashText(checkout) + ".git";
}

void RepositoryMirror::remove(const MirrorSettings& settings, const std::string& checkout) {
    std::error_code error;
    std::filesystem::remove_all(pathFor(settings, spelled(checkout)), error);
}

std::optional<Date> RepositoryMirror::recordModified(const MirrorSettings& settings,
                                                     const std::string& path) {
    auto own = GitClient::configModified(path);
    auto recorded = GitClient::fileModified(pathFor(settings, recordedCheckout(settings, path)) + "/config");
    if (!recorded)
        return own;
    return own ? std::max(*own, *recorded) : recorded;
}

std::string RepositoryMirror::recordedCheckout(const MirrorSettings& settings, const std::string& path) {
    auto spelling = spelled(path);
    if (auto text = gitfiles::readText(worktreeRecordFile(settings, spelling))) {
        auto split = text->find('\0');
        if (split != std::string::npos && text->substr(0, split) == spelling)
            return text->substr(split + 1);
    }
    return spelling;
}

bool RepositoryMirror::isRecordedWorktree(const MirrorSettings& settings, const std::string& path) {
    return recordedCheckout(settings, path) != spelled(path);
}

void RepositoryMirror::recordWorktree(const MirrorSettings& settings, const std::string& worktree,
                                      const std::string& checkout) {
    auto folder = settings.mirrorsFolder();
    std::error_code error;
    std::filesystem::create_directories(folder + "/worktrees", error);
    ::chmod(folder.c_str(), 0700);
    // Under the spelling the host made it with: a row is matched as it is written.
    for (const auto& spelling : {spelled(worktree)}) {
        auto file = worktreeRecordFile(settings, spelling);
        std::random_device random;
        auto made = fmt::format("{}.new-{}-{:08x}", file, ::getpid(), random());
        {
            std::ofstream out(made, std::ios::binary | std::ios::trunc);
            out << spelling << '\0' << spelled(checkout);
            if (!out)
                throw std::system_error(errno, std::generic_category(),
                                        "Cannot record the worktree " + worktree);
        }
        if (::rename(made.c_str(), file.c_str()) != 0) {
            auto code = errno;
            std::filesystem::remove(made, error);
            throw std::system_error(code, std::generic_category(), "Cannot record the worktree " + worktree);
        }
    }
}

void RepositoryMirror::forgetWorktree(const MirrorSettings& settings, const std::string& worktree) {
    std::error_code error;
    std::filesystem::remove(worktreeRecordFile(settings, spelled(worktree)), error);
}

void RepositoryMirror::attachWorktree(const MirrorSettings& settings, const std::string& worktree,
                                      const std::string& checkout) {
    if (isRecordedWorktree(settings, checkout))
        throw Unrecorded(fmt::format("{} is a worktree, not a repository's main checkout: nothing is "
                                     "attached to it.",
                                     checkout));
    // The folder the user attached, not one a link leads to.
    struct stat info {};
    if (::lstat(worktree.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw Unrecorded(
            fmt::format("{} cannot be attached: it is gone, or a link rather than a folder.", worktree));
    requireNoLink(worktree);
    requireNoLink(checkout);
    if (spelled(worktree) == spelled(checkout))
        throw Unrecorded(fmt::format("{} is the repository's own checkout, not a worktree.", worktree));
    if (isRecordedWorktree(settings, worktree)) {
        auto recorded = recordedCheckout(settings, worktree);
        if (recorded == spelled(checkout))
            return;
        throw Unrecorded(fmt::format("Corvanta already records {} as a worktree of {}.", worktree, recorded));
    }
    recordWorktree(settings, worktree, checkout);
}

std::optional<RepositoryMirror> RepositoryMirror::of(const GitClient& git, const std::string& path) {
    requireNoLink(path);
    auto checkout = recordedCheckout(git.mirrors, path);
    requireNoLink(checkout);
    auto mirror = pathFor(git.mirrors, checkout);
    if (!isDirectory(mirror))
        return std::nullopt;
    // Which repository this is was settled by the record; git's own answer, with links resolved,
    // must be that checkout's as written.
    auto common = git.remoteOperationKey(path);
    auto expected = checkout + "/.git";
    if (common != expected) {
        auto made = checkout != spelled(path)
                        ? fmt::format("Corvanta created {} as a worktree of {}", path, checkout)
                        : fmt::format("Corvanta recorded the repository at {}", path);
        throw Disagreement(
            fmt::format("{}, but git now finds its repository at {}: the repository's location "
                        "files (\".git\", \"commondir\") were changed. Nothing is fetched, "
                        "pushed or asked of GitHub for it until git's answer is {} again.",
                        made, common, expected));
    }
    return RepositoryMirror(git, mirror, checkout);
}

RepositoryMirror RepositoryMirror::required(const GitClient& git, const std::string& path) {
    if (auto mirror = of(git, path))
        return *mirror;
    auto checkout = recordedCheckout(git.mirrors, path);
    // A worktree the host made, or a main checkout: a repository the host knows, without an origin yet.
    bool known = checkout != spelled(path) || [&] {
        try {
            return git.remoteOperationKey(path) == spelled(path) + "/.git";
        } catch (const std::exception&) {
            return false;
        }
    }();
    if (known)
        throw Unrecorded(fmt::format("Corvanta has no recorded origin for {}: it fetches, pushes and asks "
                                     "GitHub nothing for the repository until you record where it comes "
                                     "from (\"Record origin\u2026\" in its menu in the sidebar).",
                                     checkout));
    throw Unrecorded(
        fmt::format("Corvanta did not create {} and keeps no record of which repository it "
                    "belongs to, so it fetches, pushes and asks GitHub nothing for it until "
                    "you attach it to its repository (\"Attach to\u2026\" in its menu in the sidebar).",
                    path));
}

bool RepositoryMirror::isRecorded(const MirrorSettings& settings, const std::string& checkout) {
    return isDirectory(pathFor(settings, spelled(checkout)));
}

RepositoryMirror RepositoryMirror::record(const GitClient& git, const std::string& path,
                                          const std::string& originURL) {
    gitremoteinput::requireURL(originURL);
    requireNoLink(path);
    auto checkout = spelled(path);
    requireReachable(git, originURL, checkout);
    auto folder = git.mirrors.mirrorsFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    auto target = pathFor(git.mirrors, checkout);
    if (isDirectory(target))
        return RepositoryMirror(git, target, checkout);

    // Made aside and moved in whole, so that a mirror is never seen half configured.
    std::random_device random;
    auto made = fmt::format("{}.new-{}-{:08x}", target, ::getpid(), random());
    RepositoryMirror mirror(git, made, checkout);
    auto configure = [&](const std::string& key, const std::string& value) {
        mirror.checked({"config", "--file", made + "/config", key, value}, false);
    };
    try {
        auto init = git.commandPrefix();
        init.insert(init.end(), {"init", "--quiet", "--bare", made});
        auto result = git.runner->run(init, folder, {}, std::nullopt, {}, git.timeLimits.local);
        if (!result.succeeded())
            throw CommandError(std::vector<std::string>{"git", "init", "--bare", made}, std::move(result));
        configure("corvanta.checkout", checkout);
        configure("gc.autoDetach", "false");
        configure("remote.origin.url", originURL);
        configure("remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*");
    } catch (...) {
        std::filesystem::remove_all(made, error);
        throw;
    }
    if (::rename(made.c_str(), target.c_str()) != 0)
        // Another adoption of the same repository came first: its record stands.
        std::filesystem::remove_all(made, error);
    return RepositoryMirror(git, target, checkout);
}

std::vector<std::string> RepositoryMirror::remotes() const {
    auto result =
        run({"config", "--file", path_ + "/config", "--null", "--get-regexp", "^remote\\..*\\.url$"}, false);
    std::vector<std::string> names;
    std::size_t start = 0;
    const auto& output = result.standardOutput;
    while (start < output.size()) {
        auto end = output.find('\0', start);
        if (end == std::string::npos)
            end = output.size();
        auto entry = output.substr(start, end - start);
        auto key = entry.substr(0, entry.find('\n'));
        if (key.size() > 11 && key.starts_with("remote.") && key.ends_with(".url"))
            names.push_back(key.substr(7, key.size() - 11));
        start = end + 1;
    }
    return names;
}

std::optional<std::string> RepositoryMirror::remoteURL(const std::string& remote) const {
    if (!gitinput::isValidRemoteName(remote))
        return std::nullopt;
    auto result = run({"config", "--file", path_ + "/config", "--get", "remote." + remote + ".url"}, false);
    if (!result.succeeded())
        return std::nullopt;
    auto url = GitClient::trimmed(result.standardOutput);
    if (url.empty())
        return std::nullopt;
    return url;
}

std::string RepositoryMirror::requireRemote(const std::string& remote) const {
    if (remoteURL(remote))
        return remote;
    for (const auto& name : remotes())
        if (remoteURL(name) == remote)
            return name;
    throw Unrecorded(fmt::format("\"{}\" is not a remote Corvanta recorded for {}: it fetches and pushes "
                                 "only where the repository was cloned from, adopted from, or a fork "
                                 "of it that Corvanta set up.",
                                 remote, checkout_));
}

std::optional<std::string> RepositoryMirror::branchRemote(const std::string& branch) const {
    if (!gitinput::isValidBranchName(branch))
        return std::nullopt;
    auto result =
        run({"config", "--file", path_ + "/config", "--get", "branch." + branch + ".pushRemote"}, false);
    if (!result.succeeded())
        return std::nullopt;
    auto remote = GitClient::trimmed(result.standardOutput);
    if (remote.empty())
        return std::nullopt;
    return remote;
}

void RepositoryMirror::recordRemote(const std::string& remote, const std::string& url) const {
    gitinput::requireRemoteName(remote);
    gitremoteinput::requireURL(url);
    requireReachable(git_, url, path_);
    if (auto existing = remoteURL(remote)) {
        if (*existing == url)
            return;
        throw Unrecorded(fmt::format("Corvanta already recorded the remote \"{}\" for another address ({}).",
                                     remote, *existing));
    }
    auto file = path_ + "/config";
    checked({"config", "--file", file, "remote." + remote + ".url", url}, false);
    checked({"config", "--file", file, "remote." + remote + ".fetch",
             "+refs/heads/*:refs/remotes/" + remote + "/*"},
            false);
}

void RepositoryMirror::recordBranchRemote(const std::string& branch, const std::string& remote) const {
    gitinput::requireBranchName(branch);
    requireRemote(remote);
    checked({"config", "--file", path_ + "/config", "branch." + branch + ".pushRemote", remote}, false);
}

std::string RepositoryMirror::sharedSideProgram(const MirrorSettings& settings, const std::string& program) {
    // Whoever the far side runs as, it must not enter the host's folders: it starts at the root.
    std::string command = "cd / && ";
    for (const auto& word : settings.sandboxPrefix)
        command += shellQuoted(word) + " ";
    auto words = GitClient::basePrefix();
    // The sandbox account does not own every file of the repository it serves; and a push takes
    // the agent's commit by its hash, which need not be any ref's tip by then.
    words.insert(words.end(), {"-c", "safe.directory=*", "-c", "uploadpack.allowAnySHA1InWant=true"});
    return command + gitremoteinput::packProgram(words, program);
}

ProcessResult RepositoryMirror::run(std::vector<std::string> words, bool network) const {
    auto command = GitClient::commandPrefix();
    command.insert(command.end(), words.begin(), words.end());
    auto limit = network ? git_.timeLimits.network : git_.timeLimits.local;
    try {
        return git_.runner->run(command, path_, {}, std::nullopt, {}, limit);
    } catch (const TimeLimitError& error) {
        // Named without the overrides, as the user knows the command.
        std::vector<std::string> shown;
        for (std::size_t index = 0; index < words.size(); ++index) {
            if (words[index] == "-c") {
                ++index;
                continue;
            }
            shown.push_back(words[index]);
        }
        throw TimeLimitError(GitClient::commandText(shown), error.limit());
    }
}

std::string RepositoryMirror::checked(const std::vector<std::string>& words, bool network) const {
    auto result = run(words, network);
    if (!result.succeeded())
        throw CommandError(GitClient::commandText(words), std::move(result));
    return std::move(result.standardOutput);
}

std::vector<std::string> RepositoryMirror::networkOverrides(const std::vector<std::string>& remotes,
                                                            bool pushing) const {
    // Where a recorded address leads is judged again at every use: what a folder on this machine
    // holds, and who can write it, may have changed since it was recorded (or it was recorded by a
    // version that judged it by its spelling).
    const auto& pins = HostGitSettings::credentialedPins();
    std::vector<std::string> overrides{"-c", "push.recurseSubmodules=no"};
    overrides.insert(overrides.end(), pins.begin(), pins.end());
    auto prefix = GitClient::commandPrefix();
    for (const auto& remote : remotes) {
        auto url = remoteURL(remote);
        if (!url)
            continue;
        requireReachable(git_, *url, path_);
        if (!gitremoteinput::isLocal(*url))
            continue;
        // A folder on this machine is served by a pack program git starts as the host account in
        // that repository: it runs with the prefix's overrides and the pins, and not at all where
        // that repository's configuration names a program.
        for (const auto& other : gitremoteinput::localRepositories(gitremoteinput::localPath(*url, path_))) {
            if (git_.runsInSandbox(other))
                throw Unrecorded(fmt::format("The recorded address of {} is {}, a folder in the shared "
                                             "workspace, which agents write: Corvanta does not fetch "
                                             "from it or push to it with your account.",
                                             remote, *url));
            RepositoryConfigCheck::shared().require(prefix, other, git_.timeLimits.local);
        }
        auto words = prefix;
        words.insert(words.end(), pins.begin(), pins.end());
        overrides.insert(
            overrides.end(),
            {"-c", "remote." + remote + (pushing ? ".receivepack=" : ".uploadpack=") +
                       gitremoteinput::packProgram(words, pushing ? "receive-pack" : "upload-pack")});
    }
    return overrides;
}

void RepositoryMirror::fetch(const std::vector<std::string>& remotes) const {
    if (remotes.empty())
        return;
    for (const auto& remote : remotes)
        requireRemote(remote);
    auto words = networkOverrides(remotes, false);
    std::vector<std::string> fetch{"fetch", "--prune", "--multiple"};
    fetch.insert(fetch.end(), remotes.begin(), remotes.end());
    auto result = run(
        [&] {
            auto all = words;
            all.insert(all.end(), fetch.begin(), fetch.end());
            return all;
        }(),
        true);
    if (!result.succeeded())
        throw CommandError(GitClient::commandText(fetch), std::move(result));
    moveIntoShared(remotes, true);
}

void RepositoryMirror::moveIntoShared(const std::vector<std::string>& remotes, bool withTags) const {
    std::vector<std::string> refspecs;
    for (const auto& remote : remotes) {
        auto prefix = "refs/remotes/" + remote;
        refspecs.push_back("+" + prefix + "/*:" + prefix + "/*");
        // What the remote pruned goes from the shared repository too; its HEAD is the repository's own.
        auto kept = GitClient::lines(checked({"for-each-ref", "--format=%(refname)", prefix}, false));
        std::set<std::string> mirrored(kept.begin(), kept.end());
        auto shared =
            GitClient::lines(git_.checked({"for-each-ref", "--format=%(refname)", prefix}, checkout_));
        for (const auto& ref : shared)
            if (!mirrored.contains(ref) && ref != prefix + "/HEAD")
                refspecs.push_back(":" + ref);
    }
    if (withTags)
        refspecs.emplace_back("refs/tags/*:refs/tags/*");
    std::vector<std::string> words{"push",
                                   "--porcelain",
                                   "--no-verify",
                                   "--no-follow-tags",
                                   "--receive-pack=" + sharedSideProgram(git_.mirrors, "receive-pack"),
                                   checkout_};
    words.insert(words.end(), refspecs.begin(), refspecs.end());
    auto result = run(words, true);
    if (!result.succeeded() && !onlyExistingTagsRefused(result))
        throw CommandError("git push " + checkout_, std::move(result));
}

std::optional<std::string> RepositoryMirror::remoteHead(const std::string& remote) const {
    requireRemote(remote);
    auto words = networkOverrides({remote}, false);
    words.insert(words.end(), {"remote", "set-head", remote, "--auto"});
    if (!run(words, true).succeeded())
        return std::nullopt;
    auto head = run({"symbolic-ref", "--quiet", "refs/remotes/" + remote + "/HEAD"}, false);
    // The mirror keeps no HEAD of its own among the remote's branches: a move would carry it into
    // the shared repository as a plain branch.
    run({"symbolic-ref", "--delete", "refs/remotes/" + remote + "/HEAD"}, false);
    if (!head.succeeded())
        return std::nullopt;
    auto ref = GitClient::trimmed(head.standardOutput);
    if (!ref.starts_with("refs/remotes/" + remote + "/"))
        return std::nullopt;
    return ref;
}

void RepositoryMirror::bringIn(const std::string& remote, const std::string& remoteRef,
                               const std::string& sharedRef) const {
    auto name = requireRemote(remote);
    auto words = networkOverrides({name}, false);
    std::vector<std::string> fetch{"fetch",     "--quiet",
                                   "--no-tags", "--no-write-fetch-head",
                                   name,        "+" + remoteRef + ":" + std::string(incomingRef)};
    words.insert(words.end(), fetch.begin(), fetch.end());
    auto result = run(words, true);
    if (!result.succeeded())
        throw CommandError(GitClient::commandText(fetch), std::move(result));
    std::vector<std::string> move{"push",
                                  "--porcelain",
                                  "--no-verify",
                                  "--no-follow-tags",
                                  "--receive-pack=" + sharedSideProgram(git_.mirrors, "receive-pack"),
                                  checkout_,
                                  std::string(incomingRef) + ":" + sharedRef};
    auto moved = run(move, true);
    if (!moved.succeeded())
        throw CommandError("git push " + checkout_ + " " + sharedRef, std::move(moved));
}

ProcessResult RepositoryMirror::push(const std::string& remote, const std::string& source,
                                     const std::string& branch,
                                     const std::optional<std::string>& leaseTip) const {
    auto name = requireRemote(remote);
    // The commit is taken from the shared repository by the sandbox account's upload-pack, so that
    // nothing there is read by the host; what lands here is what is pushed.
    std::vector<std::string> take{"fetch",
                                  "--quiet",
                                  "--no-tags",
                                  "--no-write-fetch-head",
                                  "--upload-pack=" + sharedSideProgram(git_.mirrors, "upload-pack"),
                                  checkout_,
                                  "+" + source + ":" + std::string(outgoingRef)};
    auto taken = run(take, true);
    if (!taken.succeeded())
        throw CommandError("git fetch " + checkout_ + " " + source, std::move(taken));

    auto words = networkOverrides({name}, true);
    words.insert(words.end(), {"push", "--no-follow-tags"});
    if (leaseTip)
        words.push_back("--force-with-lease=refs/heads/" + branch + ":" + *leaseTip);
    words.push_back(name);
    words.push_back(std::string(outgoingRef) + ":refs/heads/" + branch);
    auto result = run(words, true);
    if (!result.succeeded())
        return result;
    // The push moved the mirror's remote-tracking branch; the shared repository learns it too.
    auto tracking = "refs/remotes/" + name + "/" + branch;
    if (run({"rev-parse", "--quiet", "--verify", tracking}, false).succeeded()) {
        std::vector<std::string> move{"push",
                                      "--porcelain",
                                      "--no-verify",
                                      "--no-follow-tags",
                                      "--receive-pack=" + sharedSideProgram(git_.mirrors, "receive-pack"),
                                      checkout_,
                                      "+" + tracking + ":" + tracking};
        auto moved = run(move, true);
        if (!moved.succeeded())
            throw CommandError("git push " + checkout_, std::move(moved));
    }
    return result;
}

} // namespace corvanta
