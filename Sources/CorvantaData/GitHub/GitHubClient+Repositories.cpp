#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

enum class Presence { missing, unreadable, found };

struct TemplateFile {
    Presence presence = Presence::missing;
    std::string text;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The file at `relative` inside the worktree, which agents write: a link (at any step below the
// worktree), a FIFO or a folder there is never followed, waited on or read.
TemplateFile readTemplateFile(const std::string& worktreePath, const std::string& relative) {
    Descriptor folder(::open(worktreePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return {};
    std::string_view rest = relative;
    for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        std::string part(rest.substr(0, slash));
        int next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Nothing there, or a file where the folder would be: the template cannot exist. A link
            // or a folder we may not enter: something exists that is not read.
            struct stat info {};
            if (::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return {errno == ENOENT ? Presence::missing : Presence::unreadable, {}};
            return {S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode) ? Presence::unreadable : Presence::missing,
                    {}};
        }
        folder.reset(next);
        rest.remove_prefix(slash + 1);
    }
    std::string name(rest);
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? Presence::missing : Presence::unreadable, {}};
    if (!S_ISREG(info.st_mode))
        return {Presence::unreadable, {}};
    Descriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {Presence::unreadable, {}};
    TemplateFile result{Presence::found, {}};
    char buffer[65536];
    for (;;) {
        auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {Presence::unreadable, {}};
        }
        if (count == 0)
            break;
        result.text.append(buffer, static_cast<std::size_t>(count));
    }
    if (!utf8::isValid(result.text))
        return {Presence::unreadable, {}};
    return result;
}

bool somethingAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool isPlainFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

const std::vector<std::string>& GitHubClient::templatePaths() {
    static const std::vector<std::string> paths{
        ".github/PULL_REQUEST_TEMPLATE.md",
        ".github/pull_request_template.md",
        "PULL_REQUEST_TEMPLATE.md",
        "docs/PULL_REQUEST_TEMPLATE.md",
    };
    return paths;
}

std::optional<std::string> GitHubClient::defaultBranch(const std::string& repositoryPath) const {
    try {
        auto result = gh({"repo", "view", "--json", "defaultBranchRef", "--jq", ".defaultBranchRef.name"},
                         repositoryPath, false);
        auto name = unicode::trimmed(result.standardOutput);
        if (name.empty())
            return std::nullopt;
        return std::string(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> GitHubClient::pullRequestTemplate(const std::string& worktreePath) {
    for (const auto& path : templatePaths()) {
        auto file = readTemplateFile(worktreePath, path);
        switch (file.presence) {
        case Presence::missing:
            continue;
        case Presence::unreadable:
            return std::nullopt;
        case Presence::found:
            return std::move(file.text);
        }
    }
    return std::nullopt;
}

std::vector<std::string> GitHubClient::organisations() const {
    auto loginOutput =
        gh({"api", "user", "--cache", "1h", "--jq", ".login"}, std::nullopt, false).standardOutput;
    auto login = unicode::trimmed(loginOutput);
    auto organisations =
        gh({"api", "user/orgs?per_page=100", "--cache", "1h", "--paginate", "--jq", ".[].login"},
           std::nullopt, false)
            .standardOutput;
    std::vector<std::string> owners;
    if (!login.empty())
        owners.emplace_back(login);
    for (auto& name : GitClient::lines(organisations))
        owners.push_back(std::move(name));
    return owners;
}

std::vector<std::string> GitHubClient::repositories(const std::string& owner) const {
    if (!githubnames::isOwner(owner))
        throw GitHubInputError("\"" + owner +
                               "\" is not a GitHub account name: it may hold letters, digits, \"_\", "
                               "\".\" and \"-\", and may not begin with \"-\".");
    auto result =
        gh({"repo", "list", owner, "--limit", "1000", "--json", "nameWithOwner", "--jq", ".[].nameWithOwner"},
           std::nullopt, false);
    return GitClient::lines(result.standardOutput);
}

void GitHubClient::clone(const std::string& fullName, const std::string& parent,
                         const std::string& folder) const {
    if (!githubnames::isFullName(fullName))
        throw GitHubInputError(
            "Cannot clone \"" + fullName +
            "\": a repository is named by its owner, a slash and "
            "its name, made of letters, digits, \"_\", \".\" and \"-\", not beginning with \"-\".");
    if (!githubnames::isFolderName(folder))
        throw GitHubInputError("Cannot clone into \"" + folder +
                               "\": the checkout folder must be one plain folder "
                               "name, not \".\" or \"..\", and may not begin with \"-\".");
    auto checkout = parent + "/" + folder;
    // The folder is the sandbox account's to make; whatever is already there (a link above all) is
    // not ours to clone into.
    if (somethingAt(checkout))
        throw GitHubInputError("Cannot clone into " + checkout + ": something is already there.");
    // GitHub's answer settles that the repository exists, and its name as it stands now, before
    // anything is made.
    auto named =
        GitClient::trimmed(gh({"repo", "view", fullName, "--json", "nameWithOwner", "--jq", ".nameWithOwner"},
                              std::nullopt, false)
                               .standardOutput);
    auto url = cloneURL(githubnames::isFullName(named) ? named : fullName);
    auto git = gitClient();
    // The host writes nothing in the shared workspace: the sandbox account makes the checkout, and
    // the objects come through the host's mirror, which alone fetches with the user's credentials.
    git.checked({"init", "--quiet", "--", checkout}, parent);
    if (!isPlainFolder(checkout))
        throw GitHubInputError("Cannot clone into " + checkout +
                               ": it was replaced while the clone began, and is left as it is.");
    git.checked({"config", "remote.origin.url", url}, checkout);
    git.checked({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}, checkout);
    // The address of the repository the user picked, not one read back from the checkout.
    auto mirror = RepositoryMirror::record(git, checkout, url);
    try {
        mirror.fetch({"origin"});
        auto head = mirror.remoteHead("origin");
        if (!head) // an empty repository: nothing to check out
            return;
        auto branch = head->substr(std::string_view("refs/remotes/origin/").size());
        gitinput::requireBranchName(branch);
        git.checked({"symbolic-ref", "refs/remotes/origin/HEAD", *head}, checkout);
        git.checked(gitinput::branchCheckoutWords(branch, checkout), checkout);
    } catch (...) {
        // A checkout without its history is not a clone of the repository: its record goes, so that it
        // is never taken for one.
        RepositoryMirror::remove(git.mirrors, checkout);
        throw;
    }
}

std::string GitHubClient::cloneURL(const std::string& fullName) const {
    // As gh itself would clone: over ssh only when the user told gh so.
    auto protocol = gh({"config", "get", "git_protocol"}, std::nullopt, true);
    if (protocol.succeeded() && unicode::trimmed(protocol.standardOutput) == "ssh")
        return "git@github.com:" + fullName + ".git";
    return "https://github.com/" + fullName + ".git";
}

} // namespace corvanta
