#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaDomain/Kit/PathNames.h"
#include "CorvantaDomain/Repositories/GitRemoteAddress.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvanta::gitremoteinput {

namespace {

struct Account {
    std::string name;
    uid_t uid = 0;
    std::vector<gid_t> groups;

    bool isIn(gid_t group) const { return std::find(groups.begin(), groups.end(), group) != groups.end(); }
};

std::optional<Account> accountNamed(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(name.c_str(), found->pw_gid, groups.data(), &count) < 0)
        groups.resize(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(count));
    return Account{name, found->pw_uid, std::move(groups)};
}

// Whether the access ACL of `path` lets the account write it; none where the file has no ACL. An ACL
// too large to read counts as letting it.
std::optional<bool> aclLetsWrite(const Account& account, const std::string& path, const struct stat& info) {
    char buffer[4096];
    auto size = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    if (size < 0)
        return errno == ERANGE ? std::optional<bool>(true) : std::nullopt;
    constexpr std::uint16_t user = 0x02, ownerGroup = 0x04, group = 0x08, mask = 0x10, other = 0x20;
    constexpr std::size_t header = 4, entrySize = 8;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    std::vector<Entry> entries;
    for (std::size_t at = header; at + entrySize <= static_cast<std::size_t>(size); at += entrySize) {
        Entry entry{};
        std::memcpy(&entry.tag, buffer + at, 2);
        std::memcpy(&entry.permissions, buffer + at + 2, 2);
        std::memcpy(&entry.id, buffer + at + 4, 4);
        entries.push_back(entry);
    }
    std::uint16_t limit = 7;
    for (const auto& entry : entries)
        if (entry.tag == mask)
            limit = entry.permissions;
    for (const auto& entry : entries) {
        bool writes = (entry.permissions & 2) != 0;
        if (entry.tag == other && writes)
            return true;
        if (!writes || !(limit & 2))
            continue;
        if ((entry.tag == user && entry.id == account.uid) ||
            (entry.tag == ownerGroup && account.isIn(info.st_gid)) ||
            (entry.tag == group && account.isIn(static_cast<gid_t>(entry.id))))
            return true;
    }
    return false;
}

// Whether the account may write the file or folder itself (a link's own mode means nothing).
bool canWrite(const Account& account, const std::string& path, const struct stat& info) {
    if (info.st_uid == account.uid)
        return true;
    if (S_ISLNK(info.st_mode))
        return false;
    if (auto acl = aclLetsWrite(account, path, info))
        return *acl;
    return ((info.st_mode & S_IWGRP) && account.isIn(info.st_gid)) || (info.st_mode & S_IWOTH);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The first place on the way to the absolute `path` that the account can change: an entry it owns, a
// folder it can write (which lets it rename or replace what is in it, unless the folder is sticky),
// or the folder where a missing part would be made. Links are followed as the kernel follows them,
// each checked where it stands. None when the account can change nothing on the way.
std::optional<std::string> changeablePlace(const Account& account, const std::string& path, int links = 0) {
    if (links > 40)
        return path;
    auto parts = pathNames(path);
    std::string reached = "/";
    struct stat folder {};
    if (::lstat("/", &folder) != 0)
        return std::string("/");
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto& name = parts[index];
        if (name == ".")
            continue;
        if (name == "..") {
            // "reached" holds no link, so its parent is where ".." leads.
            reached = parentOf(reached);
            if (::lstat(reached.c_str(), &folder) != 0)
                return reached;
            continue;
        }
        auto next = reached == "/" ? "/" + name : reached + "/" + name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            if (canWrite(account, reached, folder))
                return reached;
            return std::nullopt;
        }
        if (info.st_uid == account.uid)
            return next;
        if (canWrite(account, reached, folder) && !(folder.st_mode & S_ISVTX))
            return reached;
        if (S_ISLNK(info.st_mode)) {
            std::vector<char> target(PATH_MAX + 1);
            auto length = ::readlink(next.c_str(), target.data(), PATH_MAX);
            if (length < 0)
                return next;
            std::string rest(target.data(), static_cast<std::size_t>(length));
            if (!rest.starts_with('/'))
                rest = reached + "/" + rest;
            for (auto remaining = index + 1; remaining < parts.size(); ++remaining)
                rest += "/" + parts[remaining];
            return changeablePlace(account, rest, links + 1);
        }
        reached = next;
        folder = info;
    }
    if (canWrite(account, reached, folder))
        return reached;
    return std::nullopt;
}

bool within(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty())
        return false;
    auto inner = folder;
    while (inner.size() > 1 && inner.ends_with('/'))
        inner.pop_back();
    return path == inner || (path.starts_with(inner) && (inner == "/" || path[inner.size()] == '/'));
}

// The spellings of a path to compare with a folder: as written without "." and "..", and with every
// link resolved (as far as the path exists).
std::vector<std::string> spellings(const std::string& path) {
    std::vector<std::string> found{std::filesystem::path(path).lexically_normal().string()};
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(path, error);
    if (!error)
        found.push_back(real.string());
    for (auto& spelling : found)
        while (spelling.size() > 1 && spelling.ends_with('/'))
            spelling.pop_back();
    return found;
}

bool isInside(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return false;
    for (const auto& spelling : spellings(path))
        for (const auto& place : spellings(folder))
            if (within(spelling, place))
                return true;
    return false;
}

constexpr const char* notUsed = "Corvanta does not record it, fetch from it or push to it with your account.";

} // namespace

std::optional<std::string> refusal(std::string_view url, const std::string& directory,
                                   const AgentFolders& agents) {
    using Transport = GitRemoteAddress::Transport;
    auto address = GitRemoteAddress::parse(url);
    if (address.transport == Transport::https || address.transport == Transport::ssh)
        return std::nullopt;
    if (address.transport != Transport::local) {
        auto through = address.scheme.empty() ? std::string("nothing it can read as an address")
                                              : fmt::format("\"{}\"", address.scheme);
        return fmt::format(
            "{} is not an https, ssh or folder address: git would reach it through {}, "
            "which is not supported, since it can run a program of its own choosing as you. {}",
            url, through, notUsed);
    }
    auto path = localPath(url, directory);
    std::vector<std::string> places{path};
    auto repositories = localRepositories(path);
    places.insert(places.end(), repositories.begin(), repositories.end());
    for (const auto& place : places) {
        if (isInside(place, agents.workspace))
            return fmt::format("{} is a folder in the shared workspace, which agents write: git would run "
                               "their programs there as you. {}",
                               url, notUsed);
        if (isInside(place, agents.sandboxHome))
            return fmt::format("{} is a folder in the sandbox account's home, which agents write: git "
                               "would run their programs there as you. {}",
                               url, notUsed);
    }
    auto account = accountNamed(agents.sandboxAccount);
    if (!account)
        return std::nullopt;
    for (const auto& repository : repositories)
        places.push_back(repository + "/config");
    for (const auto& place : places)
        if (auto where = changeablePlace(*account, place))
            return fmt::format("{} is a folder that the sandbox account {} can change ({} is writable by "
                               "it): agents could make git run their programs there as you. {}",
                               url, account->name, *where, notUsed);
    return std::nullopt;
}

} // namespace corvanta::gitremoteinput
