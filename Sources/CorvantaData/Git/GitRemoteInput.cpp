#include "CorvantaData/Git/GitRemoteInput.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"
#include "CorvantaDomain/Repositories/GitRemoteAddress.h"

#include <cctype>
#include <cstdlib>
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

namespace corvanta::gitremoteinput {

namespace {

std::string homeOf(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int failed = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                              : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (failed != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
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

} // namespace

bool isValidURL(std::string_view url) {
    if (url.empty() || url.front() == '-')
        return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool isValidRemote(std::string_view remote) {
    return GitHubRemote::isURL(remote) ? isValidURL(remote) : gitinput::isValidRemoteName(remote);
}

void requireURL(std::string_view url) {
    if (!isValidURL(url))
        throw GitInputError(fmt::format("\"{}\" is not a valid remote URL.", url));
}

void requireRemote(std::string_view remote) {
    if (!isValidRemote(remote))
        throw GitInputError(fmt::format("\"{}\" is not a valid remote.", remote));
}

bool isLocal(std::string_view url) {
    return GitRemoteAddress::parse(url).transport == GitRemoteAddress::Transport::local;
}

std::string localPath(std::string_view url, const std::string& directory) {
    auto address = GitRemoteAddress::parse(url);
    std::string text =
        address.transport == GitRemoteAddress::Transport::local ? address.path : std::string(url);
    // The pack program drops trailing slashes before it looks.
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    if (text.starts_with('~')) {
        auto slash = text.find('/');
        auto user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        auto home = homeOf(user);
        if (!home.empty())
            text = home + (slash == std::string::npos ? std::string() : text.substr(slash));
    }
    if (!text.starts_with('/'))
        text = directory + "/" + text;
    return text;
}

std::vector<std::string> localRepositories(const std::string& path) {
    std::vector<std::string> found;
    for (const auto& candidate : {path + "/.git", path, path + ".git/.git", path + ".git"}) {
        auto identity = gitfiles::fileIdentity(candidate);
        if (identity.isDirectory()) {
            found.push_back(candidate);
        } else if (identity.isRegularFile()) {
            // A ".git" file in place of the repository leads to the git directory it names.
            auto text = gitfiles::readText(candidate);
            if (!text || !text->starts_with("gitdir: "))
                continue;
            auto target = GitClient::trimmed(text->substr(8));
            auto parent = candidate.substr(0, candidate.rfind('/'));
            auto named = target.starts_with('/') ? target : parent + "/" + target;
            if (gitfiles::fileIdentity(named).isDirectory())
                found.push_back(named);
        }
    }
    return found;
}

std::string packProgram(const std::vector<std::string>& prefix, const std::string& program) {
    std::string command;
    for (const auto& word : prefix) {
        command += shellQuoted(word);
        command += ' ';
    }
    return command + program;
}

} // namespace corvanta::gitremoteinput
