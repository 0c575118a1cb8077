#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Kit/Json.h"

namespace corvanta {

std::optional<bool> GitHubClient::repositoryIsPrivate(const std::string& repositoryPath, bool fresh) const {
    std::vector<std::string> arguments{"api", "repos/{owner}/{repo}"};
    // gh may answer from its own cache for a minute unless a fresh answer is wanted.
    if (!fresh)
        arguments.insert(arguments.end(), {"--cache", "60s"});
    try {
        auto result = gh(arguments, repositoryPath, false);
        Json document = json::parse(result.standardOutput);
        return json::requireBool(json::asObject(document, "repository"), "private");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvanta
