#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

namespace {

// The standard output whatever the exit status; "" when the run could not happen (offline).
std::string lenientOutput(const GitHubClient& client, const std::vector<std::string>& arguments,
                          const std::string& directory) {
    try {
        return client.gh(arguments, directory, true).standardOutput;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

const std::set<std::string, std::less<>>& GitHubClient::writingPermissions() {
    static const std::set<std::string, std::less<>> permissions{"ADMIN", "MAINTAIN", "WRITE"};
    return permissions;
}

bool GitHubClient::canPush(const std::string& worktreePath) const {
    auto output = lenientOutput(
        *this, {"repo", "view", "--json", "viewerPermission", "--jq", ".viewerPermission"}, worktreePath);
    auto permission = unicode::trimmed(output);
    // An unknown permission counts as one: a push that is refused says so itself.
    if (permission.empty() || permission == "null")
        return true;
    return writingPermissions().contains(permission);
}

std::optional<std::string> GitHubClient::viewer(const std::string& worktreePath) const {
    auto output = lenientOutput(*this, {"api", "user", "--jq", ".login"}, worktreePath);
    auto login = unicode::trimmed(output);
    if (login.empty())
        return std::nullopt;
    return std::string(login);
}

void GitHubClient::ensureFork(const std::string& worktreePath, const std::string& remoteName) const {
    // gh fails when the remote exists already; the caller goes on with that remote.
    gh({"repo", "fork", "--clone=false", "--remote", "--remote-name", remoteName}, worktreePath, true);
}

} // namespace corvanta
