#include "CorvantaData/Git/GitRemoteInput.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

#include <cctype>
#include <cstdlib>
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

namespace corvanta::gitremoteinput {

namespace {

// A character git accepts in a URL scheme or a remote helper's name.
bool isSchemeCharacter(char c, bool first) {
    auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || (!first && (c == '+' || c == '-' || c == '.'));
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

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
    if (lowercased(url.substr(0, 5)) == "file:")
        return true;
    // "helper::address" and "scheme://address" both start with the characters of a name.
    std::size_t end = 0;
    while (end < url.size() && isSchemeCharacter(url[end], end == 0))
        ++end;
    auto rest = url.substr(end);
    if (rest.starts_with("::"))
        return false;
    if (end > 0 && rest.starts_with("://"))
        return false;
    auto colon = url.find(':');
    auto slash = url.find('/');
    return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

std::string localPath(std::string_view url, const std::string& directory) {
    std::string text(url);
    if (lowercased(text.substr(0, 7)) == "file://") {
        // Git keeps the path from the first slash after "file://", whatever host comes before it.
        auto rest = text.substr(7);
        auto slash = rest.find('/');
        text = slash == std::string::npos ? rest : rest.substr(slash);
    }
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
    for (const auto& candidate : {path, path + ".git"}) {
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
