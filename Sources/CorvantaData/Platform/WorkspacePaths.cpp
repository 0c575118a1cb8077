#include "CorvantaData/Platform/WorkspacePaths.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Kit/HostUser.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

namespace {

// A home and host name given to a test and the application it starts, which keep to folders of their
// own and name a sandbox account no machine has.
std::optional<std::string> givenForTests(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// From the user database rather than $HOME, which a sandboxed or sudo-started process may carry over.
std::string runningAccountHome() {
    if (auto home = givenForTests("CORVANTA_HOME_DIRECTORY"); home && home->starts_with('/'))
        return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir)
        return result->pw_dir;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::optional<std::string> overridden(const UserDefaults& defaults, const char* key) {
    auto text = defaults.string(key);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

} // namespace

WorkspacePaths::Account WorkspacePaths::Account::running() {
    Account account;
    account.loginName = givenForTests("CORVANTA_LOGIN_NAME").value_or(currentLoginName());
    account.homeDirectory = runningAccountHome();
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"))
        account.dataHome = dataHome;
    if (auto users = givenForTests("CORVANTA_USERS_DIRECTORY"); users && users->starts_with('/'))
        account.usersDirectory = *users;
    return account;
}

WorkspacePaths WorkspacePaths::make(std::string hostUser, std::string sharedWorkspace,
                                    std::string sandboxHome, std::string metadataFile,
                                    std::optional<std::string> appDirectory) {
    return {std::move(hostUser), std::move(sharedWorkspace), std::move(sandboxHome), std::move(metadataFile),
            appDirectory ? std::move(*appDirectory) : runningAccountHome() + "/.corvanta"};
}

WorkspacePaths WorkspacePaths::current() {
    return current(Account::running());
}

WorkspacePaths WorkspacePaths::current(const Account& account) {
    // Run as the sandbox user, the application finds the same host user, workspace and sandbox home,
    // while its state and own folder follow the running account's home.
    auto host = hostUserName(account.loginName);
    bool usableDataHome = account.dataHome && account.dataHome->starts_with('/');
    auto dataHome = usableDataHome ? *account.dataHome : account.homeDirectory + "/.local/share";
    return {host, account.usersDirectory + "/Shared/sv-" + host,
            account.usersDirectory + "/sandvault-" + host, dataHome + "/Corvanta/state.json",
            account.homeDirectory + "/.corvanta"};
}

std::string WorkspacePaths::worktreesDirectory(const UserDefaults& defaults) const {
    return overridden(defaults, AppSettings::worktreesDirectoryKey).value_or(sharedWorkspace + "/worktrees");
}

std::string WorkspacePaths::repositoriesDirectory(const UserDefaults& defaults) const {
    return overridden(defaults, AppSettings::repositoriesDirectoryKey)
        .value_or(sharedWorkspace + "/repositories");
}

bool WorkspacePaths::isInsideSandbox() {
    return std::getenv("SV_SESSION_ID") != nullptr;
}

} // namespace corvanta
