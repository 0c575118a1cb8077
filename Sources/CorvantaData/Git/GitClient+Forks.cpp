#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaData/Git/RepositoryFacts.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <algorithm>
#include <set>

namespace corvanta {

namespace {

constexpr std::string_view markerSuffix = ".corvanta-created-url";

// One variable of a "config --null --get-regexp" listing: the raw entry ("key", a newline, the
// value), its key and its value (none for a variable without one).
struct ConfigEntry {
    std::string raw;
    std::string key;
    std::optional<std::string> value;
};

std::vector<ConfigEntry> configEntries(std::string_view output) {
    std::vector<ConfigEntry> entries;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\0', start);
        if (end == std::string_view::npos)
            end = output.size();
        if (end > start) {
            std::string raw(output.substr(start, end - start));
            // Split once at the first newline; empty pieces do not count.
            auto body = std::string_view(raw);
            auto leading = body.find_first_not_of('\n');
            body.remove_prefix(leading == std::string_view::npos ? body.size() : leading);
            auto newline = body.find('\n');
            ConfigEntry entry{raw, std::string(body.substr(0, newline)), std::nullopt};
            if (newline != std::string_view::npos && newline + 1 < body.size())
                entry.value = std::string(body.substr(newline + 1));
            if (!entry.key.empty())
                entries.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return entries;
}

// Removes the remotes marked as this application's own that no branch setting names (by name or by
// URL) and whose settings are still exactly those it wrote. The listings are read once, up front; a
// listing git answers unexpectedly ends the clean-up without removing anything.
void pruneForkRemotes(const GitClient& client, const std::string& repositoryPath) {
    auto marked =
        client.git({"config", "--local", "--null", "--get-regexp", "^remote\\..*\\.corvanta-created-url$"},
                   repositoryPath);
    if (!marked.succeeded())
        return;
    auto used = client.git(
        {"config", "--null", "--get-regexp", "^(branch\\..*\\.(remote|pushremote)|remote\\.pushdefault)$"},
        repositoryPath);
    std::vector<ConfigEntry> usedEntries;
    if (used.succeeded())
        usedEntries = configEntries(used.standardOutput);
    else if (used.status != 1)
        return;
    auto settings = client.git({"config", "--null", "--get-regexp", "^remote\\."}, repositoryPath);
    if (!settings.succeeded())
        return;

    std::set<std::string> usedNames;
    for (const auto& entry : usedEntries)
        usedNames.insert(entry.value.value_or(entry.key));
    auto allSettings = configEntries(settings.standardOutput);

    for (const auto& entry : configEntries(marked.standardOutput)) {
        if (!entry.value || entry.key.size() < 7 + markerSuffix.size())
            continue;
        const auto& url = *entry.value;
        auto name = entry.key.substr(7, entry.key.size() - 7 - markerSuffix.size());
        if (name == "origin" || usedNames.contains(name) || usedNames.contains(url) ||
            !gitinput::isValidRemoteName(name))
            continue;
        auto prefix = "remote." + name + ".";
        std::vector<std::string> expected{
            prefix + "url\n" + url,
            prefix + "fetch\n+refs/heads/*:refs/remotes/" + name + "/*",
            prefix + "corvanta-created-url\n" + url,
        };
        std::vector<std::string> actual;
        for (const auto& setting : allSettings)
            if (setting.raw.starts_with(prefix))
                actual.push_back(setting.raw);
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        // Anything the user changed or added keeps the remote.
        if (expected != actual)
            continue;
        client.checked({"remote", "remove", name}, repositoryPath);
    }
}

} // namespace

std::optional<std::string> GitClient::branchRemote(const std::string& worktreePath,
                                                   const std::string& branch) const {
    // The host's record, not the branch's settings: those an agent writes.
    if (!gitinput::isValidBranchName(branch))
        return std::nullopt;
    try {
        auto mirror = RepositoryMirror::of(*this, worktreePath);
        return mirror ? mirror->branchRemote(branch) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> GitClient::remoteURL(const std::string& named, const std::string& worktreePath,
                                                bool) const {
    // Fetch and push both go where the host recorded: a recorded remote has one URL for both.
    if (!gitinput::isValidRemoteName(named))
        return std::nullopt;
    try {
        auto mirror = RepositoryMirror::of(*this, worktreePath);
        return mirror ? mirror->remoteURL(named) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> GitClient::headOwner(const std::string& repositoryPath,
                                                const std::string& branch) const {
    auto modified = RepositoryMirror::recordModified(mirrors, repositoryPath);
    auto key = repositoryPath + "#" + branch;
    auto& facts = RepositoryFacts::shared();
    if (auto cached = facts.headOwner(key, modified))
        return cached->value;

    auto remote = branchRemote(repositoryPath, branch).value_or("origin");
    std::optional<std::string> owner;
    if (GitHubRemote::isURL(remote)) {
        owner = GitHubRemote::ownerOfURL(remote);
    } else if (auto url = remoteURL(remote, repositoryPath, false)) {
        owner = GitHubRemote::ownerOfURL(*url);
    }
    facts.rememberHeadOwner(owner, key, modified);
    return owner;
}

void GitClient::adoptRemote(const std::string& named, const std::string& url, const std::string& branch,
                            const std::string& worktreePath) const {
    gitinput::requireRemoteName(named);
    gitremoteinput::requireURL(url);
    gitinput::requireBranchName(branch);
    // The branch also serves as a fetch refspec, where a leading "+" would force the update.
    if (branch.front() == '+')
        throw GitInputError("\"" + branch + "\" is not a valid branch name.");

    withRemoteOperation(worktreePath, [&] {
        auto mirror = RepositoryMirror::required(*this, worktreePath);
        mirror.recordRemote(named, url);
        // The repository shows the remote as well, for the user's own git there; a remote of that
        // name is left as it is, and only a remote added here gets the marker.
        if (!quiet({"config", "--get", "remote." + named + ".url"}, worktreePath)) {
            checked({"remote", "add", named, url}, worktreePath);
            checked({"config", "--local", "remote." + named + std::string(markerSuffix), url}, worktreePath);
        }
        if (!isOnline())
            throw OfflineError("git fetch");
        mirror.fetch({named});
        checked({"branch", "--set-upstream-to", named + "/" + branch, branch}, worktreePath);
        checked({"config", "branch." + branch + ".pushremote", named}, worktreePath);
        mirror.recordBranchRemote(branch, named);
    });
}

void GitClient::removeUnusedForkRemotes(const std::string& repositoryPath) const {
    withRemoteOperation(repositoryPath, [&] { pruneForkRemotes(*this, repositoryPath); });
}

} // namespace corvanta
