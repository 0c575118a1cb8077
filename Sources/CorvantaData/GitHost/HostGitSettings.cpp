#include "CorvantaData/GitHost/HostGitSettings.h"

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Processes/TimeLimitError.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace corvanta {

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isCredentialHelper(const GitConfigEntry& entry) {
    return entry.section() == "credential" && entry.name() == "helper";
}

// The files git reads as system and global configuration in this environment, with what identifies
// their present versions: the cache key of the host's settings.
std::string configurationStamp() {
    std::vector<std::string> paths;
    if (environmentValue("GIT_CONFIG_NOSYSTEM").empty()) {
        auto system = environmentValue("GIT_CONFIG_SYSTEM");
        paths.push_back(system.empty() ? "/etc/gitconfig" : system);
    }
    auto global = environmentValue("GIT_CONFIG_GLOBAL");
    if (!global.empty()) {
        paths.push_back(global);
    } else {
        auto home = environmentValue("HOME");
        auto xdg = environmentValue("XDG_CONFIG_HOME");
        paths.push_back(home + "/.gitconfig");
        paths.push_back((xdg.empty() ? home + "/.config" : xdg) + "/git/config");
    }
    std::string stamp = environmentValue("SSH_ASKPASS");
    for (const auto& path : paths) {
        auto identity = gitfiles::fileIdentity(path);
        stamp += '\0' + path + '\0' + std::to_string(identity.device) + ':' + std::to_string(identity.inode) +
                 ':' + std::to_string(identity.size) + ':' + std::to_string(identity.modifiedNanoseconds) +
                 ':' + std::to_string(identity.changedNanoseconds);
    }
    return stamp;
}

struct SettingsCache {
    std::mutex mutex;
    std::string stamp;
    std::optional<HostGitSettings> settings;
};

SettingsCache& settingsCache() {
    static SettingsCache cache;
    return cache;
}

// Git's reading of a boolean setting; a bare key is true. Text git would reject as a boolean fails
// every commit there, so it counts as asking to sign rather than as leaving the commit unsigned.
bool signs(const std::optional<std::string>& value) {
    if (!value)
        return true;
    std::string text;
    for (unsigned char c : *value)
        text += static_cast<char>(std::tolower(c));
    if (text.empty() || text == "false" || text == "no" || text == "off")
        return false;
    if (text.find_first_not_of("0") == std::string::npos)
        return false;
    return true;
}

} // namespace

HostGitSettings HostGitSettings::from(const std::vector<GitConfigEntry>& entries,
                                      const std::string& askPassFallback) {
    HostGitSettings settings;
    std::optional<std::string> askPass;
    for (const auto& entry : entries) {
        if (entry.scope != "system" && entry.scope != "global")
            continue;
        if (isCredentialHelper(entry)) {
            // A bare key is no helper; git rejects it.
            if (entry.value && entry.key.find('=') == std::string::npos)
                settings.credentialHelpers.emplace_back(entry.key, *entry.value);
            continue;
        }
        if (entry.key == "commit.gpgsign") {
            settings.signsCommits = signs(entry.value);
            continue;
        }
        if (!entry.value)
            continue;
        const auto& value = *entry.value;
        if (entry.key == "gpg.program" || entry.key == "gpg.openpgp.program")
            settings.gpgProgram = value;
        else if (entry.key == "gpg.x509.program")
            settings.x509Program = value;
        else if (entry.key == "gpg.ssh.program")
            settings.sshProgram = value;
        else if (entry.key == "gpg.ssh.defaultkeycommand")
            settings.sshDefaultKeyCommand = value;
        else if (entry.key == "core.askpass")
            askPass = value;
        else if (entry.key == "user.name")
            settings.name = value;
        else if (entry.key == "user.email")
            settings.email = value;
        else if (entry.key == "gpg.format")
            settings.signingFormat = value;
        else if (entry.key == "user.signingkey")
            settings.signingKey = value;
        else if (entry.key == "gpg.ssh.allowedsignersfile")
            settings.sshAllowedSigners = value;
    }
    settings.askPass = askPass.value_or(askPassFallback);
    return settings;
}

std::vector<std::string> HostGitSettings::overrides() const {
    std::vector<std::string> words{
        "-c",
        "gpg.program=" + gpgProgram,
        "-c",
        "gpg.x509.program=" + x509Program,
        "-c",
        "gpg.ssh.program=" + sshProgram,
        "-c",
        "core.askPass=" + askPass,
        // ":" is git's own word for "no editor: keep the text as it is".
        "-c",
        "core.editor=:",
        "-c",
        "sequence.editor=:",
    };
    if (sshDefaultKeyCommand) {
        words.emplace_back("-c");
        words.push_back("gpg.ssh.defaultKeyCommand=" + *sshDefaultKeyCommand);
    }
    words.emplace_back("-c");
    words.emplace_back("credential.helper=");
    for (const auto& [key, value] : credentialHelpers) {
        words.emplace_back("-c");
        words.push_back(key + "=" + value);
    }
    return words;
}

const std::vector<std::string>& HostGitSettings::credentialedPins() {
    // clang-format off
    static const std::vector<std::string> pins{
        // "core.gitProxy" names a program only for the git transport, refused here.
        "-c", "protocol.allow=never",
        "-c", "protocol.https.allow=always",
        "-c", "protocol.ssh.allow=always",
        "-c", "protocol.file.allow=always",
        "-c", "http.followRedirects=false",
        // Neither has a neutral value: "true" lists no refs of the alternates (they only spare a
        // few objects), and env runs the pack-objects command it is given.
        "-c", "core.alternateRefsCommand=/bin/true",
        "-c", "uploadpack.packObjectsHook=/usr/bin/env",
    };
    // clang-format on
    return pins;
}

HostGitSettings HostGitSettings::current(const std::vector<std::string>& basePrefix,
                                         std::chrono::milliseconds timeLimit) {
    auto stamp = configurationStamp();
    auto& cache = settingsCache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.settings && cache.stamp == stamp)
            return *cache.settings;
    }
    // Read outside the lock, from the root folder: the scopes read are the system's and the
    // account's own, whatever repository the folder may be part of.
    const std::vector<std::string> words{"config", "--list", "-z", "--show-scope"};
    auto command = basePrefix;
    command.insert(command.end(), words.begin(), words.end());
    auto fallback = environmentValue("SSH_ASKPASS");
    std::optional<ProcessResult> result;
    try {
        result = FoundationProcessRunner().run(command, std::string("/"), {}, std::nullopt, {}, timeLimit);
    } catch (const TimeLimitError&) {
        throw TimeLimitError(GitClient::commandText(words), timeLimit);
    } catch (const std::exception&) {
    }
    // A failed read keeps git's defaults for this run and is tried again at the next.
    if (!result || !result->succeeded())
        return from({}, fallback);
    auto settings = from(GitConfigEntry::listing(result->standardOutput, false), fallback);
    std::lock_guard lock(cache.mutex);
    cache.stamp = std::move(stamp);
    cache.settings = settings;
    return settings;
}

} // namespace corvanta
