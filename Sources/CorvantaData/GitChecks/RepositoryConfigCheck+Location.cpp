#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"

#include <filesystem>
#include <sys/stat.h>

// Where git finds a repository of the shared workspace. Git reads ".git" and "commondir" and follows
// every link on the way anew at each run; the agent writes all of them. The check reads each once,
// refuses a link anywhere on the way, and git is then pointed at the folders it found.

namespace corvanta {

namespace {

constexpr std::string_view gitdirMark = "gitdir: ";

RepositoryConfigCheck::Refused refusedAt(const std::string& directory, const std::string& file,
                                         const std::string& reason) {
    return RepositoryConfigCheck::Refused(
        "", file,
        RepositoryConfigCheck::message(RepositoryConfigCheck::Finding{"", file, reason}, directory, true));
}

RepositoryConfigCheck::Refused linkRefused(const std::string& directory, const std::string& link) {
    return refusedAt(directory, link,
                     "is a link on the way to the repository's git files, which could be pointed at other "
                     "settings after Corvanta checked them; git runs there again once the folder or file "
                     "itself stands in its place");
}

void requireNoLink(const std::string& directory, const std::string& path) {
    if (auto link = gitfiles::firstLink(path))
        throw linkRefused(directory, *link);
}

bool isLink(const gitfiles::FileIdentity& identity) {
    return identity.exists && identity.type == S_IFLNK;
}

// A path a location file names, taken from the folder `base` as git takes it; lexically normal,
// which is where the kernel goes too once no part of the way is a link.
std::string named(const std::string& base, const std::string& text) {
    auto path =
        std::filesystem::path(text.starts_with('/') ? text : base + "/" + text).lexically_normal().string();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// Whether git would take `folder` as a git directory when it looks for one: HEAD, and the common
// directory's objects and refs. This finds every folder git takes, and perhaps more: git pointed at
// one it would not take fails.
bool looksLikeGitDirectory(const std::string& folder) {
    if (!gitfiles::fileIdentity(folder + "/HEAD", false).exists)
        return false;
    if (gitfiles::fileIdentity(folder + "/commondir", false).exists)
        return true;
    return gitfiles::fileIdentity(folder + "/objects").isDirectory() &&
           gitfiles::fileIdentity(folder + "/refs").isDirectory();
}

} // namespace

std::map<std::string, std::string> RepositoryConfigCheck::Location::environment() const {
    std::map<std::string, std::string> variables{{"GIT_DIR", gitDirectory},
                                                 {"GIT_COMMON_DIR", commonDirectory}};
    // Without a working tree named, git would take the folder it runs in for one.
    if (workTree)
        variables["GIT_WORK_TREE"] = *workTree;
    else
        variables["GIT_IMPLICIT_WORK_TREE"] = "0";
    return variables;
}

std::optional<RepositoryConfigCheck::Location> RepositoryConfigCheck::locate(const std::string& directory) {
    requireNoLink(directory, directory);
    Location location;
    auto dotGit = directory + "/.git";
    auto entry = gitfiles::fileIdentity(dotGit, false);
    if (isLink(entry))
        throw linkRefused(directory, dotGit);
    if (entry.isDirectory()) {
        location.gitDirectory = dotGit;
        location.workTree = directory;
    } else if (entry.isRegularFile()) {
        auto text = gitfiles::readText(dotGit);
        auto path = text && text->starts_with(gitdirMark)
                        ? GitClient::trimmed(std::string_view(*text).substr(gitdirMark.size()))
                        : std::string();
        if (path.empty())
            throw refusedAt(directory, dotGit, "names no git folder that can be read");
        location.gitDirectory = named(directory, path);
        location.workTree = directory;
    } else if (entry.exists) {
        throw refusedAt(directory, dotGit, "is not a regular file");
    } else if (looksLikeGitDirectory(directory)) {
        location.gitDirectory = directory;
    } else {
        return std::nullopt;
    }
    requireNoLink(directory, location.gitDirectory);

    location.commonDirectory = location.gitDirectory;
    auto commonDirFile = location.gitDirectory + "/commondir";
    auto common = gitfiles::fileIdentity(commonDirFile, false);
    if (isLink(common))
        throw linkRefused(directory, commonDirFile);
    if (common.exists) {
        auto text = common.isRegularFile() ? gitfiles::readText(commonDirFile) : std::nullopt;
        if (!text)
            throw refusedAt(directory, commonDirFile, "cannot be read as a location file");
        if (auto path = GitClient::trimmed(*text); !path.empty())
            location.commonDirectory = named(location.gitDirectory, path);
    }
    requireNoLink(directory, location.commonDirectory);
    // The files git reads there to know the repository and its settings.
    for (const auto& file : {location.gitDirectory + "/gitdir", location.commonDirectory + "/config",
                             location.gitDirectory + "/config.worktree"})
        if (isLink(gitfiles::fileIdentity(file, false)))
            throw linkRefused(directory, file);
    return location;
}

std::optional<std::string> RepositoryConfigCheck::enclosingRepository(const std::string& directory) {
    auto folder = std::filesystem::path(directory).lexically_normal();
    for (;;) {
        auto text = folder.string();
        while (text.size() > 1 && text.ends_with('/'))
            text.pop_back();
        if (gitfiles::fileIdentity(text + "/.git", false).exists || looksLikeGitDirectory(text))
            return text;
        auto parent = std::filesystem::path(text).parent_path();
        if (parent.empty() || parent == text)
            return std::nullopt;
        folder = parent;
    }
}

} // namespace corvanta
