/*
 * Answers two questions about a repository from GitHub's REST API through gh: whether it is
 * private, and whether a login may push to it. Each answer passes from a possibly cached gh read
 * through the JSON decoder, and an exception on the way becomes "unknown" for privacy or "no" for
 * write access.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

namespace {

// A person's login: letters, digits and "-", so an app's "name[bot]" is never asked about, and
// nothing in it can change the REST path it goes into.
bool isPersonLogin(std::string_view login) {
    // The loop below would let an empty login pass, and the path would then hold an empty segment.
    if (login.empty())
        return false;
    for (auto character : unicode::graphemes(login)) {
        auto first = unicode::firstCodePoint(character);
        if (character != "-" && !unicode::isAlphabetic(first) && !unicode::isNumeric(first))
            return false;
    }
    return true;
}

// The words of a read that gh may answer from its cache of the last minute unless `fresh`.
std::vector<std::string> cachedRead(std::string path, bool fresh) {
    std::vector<std::string> words{"api", std::move(path)};
    if (!fresh)
        words.insert(words.end(), {"--cache", "60s"});
    return words;
}

} // namespace

std::optional<bool> GitHubClient::repositoryIsPrivate(const std::string& repositoryPath, bool fresh) const {
    try {
        auto result = gh(cachedRead("repos/{owner}/{repo}", fresh), repositoryPath, false);
        Json document = json::parse(result.standardOutput);
        return json::requireBool(json::asObject(document, "repository"), "private");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool GitHubClient::isPrivate(const std::string& repositoryPath, bool fresh) const {
    // An unknown answer does not equal true, so it reads as not private here; a caller that must
    // tell the two apart needs repositoryIsPrivate.
    return repositoryIsPrivate(repositoryPath, fresh) == true;
}

bool GitHubClient::hasWriteAccess(const std::string& login, const std::string& repositoryPath,
                                  bool fresh) const {
    if (!isPersonLogin(login))
        return false;
    try {
        auto result = gh(cachedRead("repos/{owner}/{repo}/collaborators/" + login + "/permission", fresh),
                         repositoryPath, false);
        Json document = json::parse(result.standardOutput);
        const Json& answer = json::asObject(document, "permission");
        auto permission = json::requireString(answer, "permission");
        std::optional<bool> push;
        // Read before the permission is judged, so a malformed user object leads to false even for
        // "admin".
        if (json::has(answer, "user")) {
            const Json& user = json::asObject(answer.at("user"), "user");
            if (json::has(user, "permissions")) {
                auto permissions = json::requireMap<bool>(user, "permissions", [](const Json& value) {
                    return json::asBool(value, "permissions");
                });
                if (auto found = permissions.find("push"); found != permissions.end())
                    push = found->second;
            }
        }
        // One of these names is enough by itself. Otherwise the push flag decides, so a permission
        // of another name with push true still counts, and a missing flag means no.
        if (permission == "admin" || permission == "maintain" || permission == "write")
            return true;
        return push.value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace corvanta
