/*
 * Prepares a git network command that may reach repositories on this same machine. It collects the
 * repositories the command names, asks git for their URLs, and turns each local URL into candidate
 * folders whose configuration is checked. It then changes the caller's prefix and words in place,
 * so that the pack program on the local side is started with the caller's own prefix words. These
 * changes have to be made before the command is run.
 */
#include "CorvantaData/Git/GitLocalTransport.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitFiles.h"
#include "CorvantaData/Git/RepositoryConfigCheck.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace corvanta::gitlocaltransport {

namespace {

// A character git accepts in a URL scheme or a remote helper's name.
bool isSchemeCharacter(char c, bool first) {
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold for bytes above 0x7F.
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
        // For the current user, a HOME that is set and not empty wins over the password database.
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int failed = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                              : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // A zero result with no entry means there is no such user, so both have to be looked at.
    if (failed != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        // A single quote cannot appear inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The repositories a network command names: every one of "fetch --multiple", else the first word
// that is no option.
std::vector<std::string> namedRepositories(const std::vector<std::string>& words) {
    // The words must not be empty, as the first one is read as the subcommand. "push origin main"
    // yields just "origin", while "fetch --multiple a b" yields both names.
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

} // namespace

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
    // A colon before any slash marks the "host:dir" form, so "host:dir/x" is remote. In "./a:b"
    // the slash at 1 comes before the colon at 3, so it is a local path.
    return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

std::string path(std::string_view url, const std::string& directory) {
    std::string text(url);
    if (lowercased(text.substr(0, 7)) == "file://") {
        // Git keeps the path from the first slash after "file://", whatever host comes before it.
        auto rest = text.substr(7);
        auto slash = rest.find('/');
        text = slash == std::string::npos ? rest : rest.substr(slash);
    }
    if (text.starts_with('~')) {
        auto slash = text.find('/');
        // For "~bob/x" the slash is at 4, so three characters from 1 give "bob"; a plain "~/x"
        // gives an empty name, meaning the current user.
        auto user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        auto home = homeOf(user);
        // With no home found the tilde stays, and the text is then treated as relative to the
        // directory.
        if (!home.empty())
            text = home + (slash == std::string::npos ? std::string() : text.substr(slash));
    }
    if (!text.starts_with('/'))
        text = directory + "/" + text;
    return text;
}

std::vector<std::string> repositories(const std::string& path) {
    std::vector<std::string> found;
    // Both spellings are tried and every match is returned, rather than guessing which one git
    // would open.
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
            // A relative target counts from the folder that holds the file, not from the working
            // directory.
            auto named = target.starts_with('/') ? target : parent + "/" + target;
            if (gitfiles::fileIdentity(named).isDirectory())
                found.push_back(named);
        }
    }
    return found;
}

// The result is a shell command line, so each prefix word is quoted on its own: {"git", "-c", "a=b
// c"} with "upload-pack" gives 'git' '-c' 'a=b c' upload-pack.
std::string packProgram(const std::vector<std::string>& prefix, const std::string& program) {
    std::string command;
    for (const auto& word : prefix) {
        command += shellQuoted(word);
        command += ' ';
    }
    return command + program;
}

void guardRemoteCommand(std::vector<std::string>& prefix, std::vector<std::string>& words,
                        const std::string& directory) {
    // A copy taken before anything is added: the queries, the checks and the pack program all use
    // the caller's prefix without the settings appended below.
    const auto base = prefix;
    bool pushing = words.front() == "push";
    // The reads run on a runner of their own, like the configuration check's.
    FoundationProcessRunner runner;
    auto read = [&](std::vector<std::string> command) -> std::optional<ProcessResult> {
        command.insert(command.begin(), base.begin(), base.end());
        try {
            // A runner that throws is turned into no result, so callers handle it as a query
            // without an answer.
            return runner.run(command, directory, {});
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

    auto program = packProgram(base, pushing ? "receive-pack" : "upload-pack");
    bool anonymousLocal = false;
    for (const auto& repository : named) {
        std::vector<std::string> urls;
        bool configured = false;
        if (words.front() == "clone") {
            urls = {repository};
        } else {
            std::vector<std::string> query{"remote", "get-url", "--all"};
            // A remote can have push URLs that differ from its fetch URLs, so the query has to
            // match the direction of the command.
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
                // Any other failure leaves the URL unknown, so nothing is checked or added for
                // this repository.
                continue;
            }
        }
        bool local = false;
        // A remote can list several URLs, and each local one gets its own check.
        for (const auto& url : urls) {
            if (!isLocal(url))
                continue;
            local = true;
            for (const auto& other : repositories(path(url, directory)))
                RepositoryConfigCheck::shared().require(base, other);
        }
        if (!local)
            continue;
        // A configured remote gets the program through its own setting, such as
        // "remote.origin.uploadpack", so several remotes in one fetch are each covered. A bare URL
        // has no remote name to hang a setting on and needs the command-line option instead.
        if (configured)
            prefix.insert(prefix.end(), {"-c", "remote." + repository +
                                                   (pushing ? ".receivepack=" : ".uploadpack=") + program});
        else
            anonymousLocal = true;
    }
    // Added once, after the loop, because the option holds for the whole command. It goes right
    // behind the subcommand: "fetch /srv/x" becomes "fetch --upload-pack=... /srv/x".
    if (anonymousLocal)
        words.insert(words.begin() + 1, (pushing ? "--receive-pack=" : "--upload-pack=") + program);
}

} // namespace corvanta::gitlocaltransport
