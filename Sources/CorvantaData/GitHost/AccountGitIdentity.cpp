/*
 * Asks git for the author and committer identities and turns them into environment variables.
 * accountGitIdentity runs git var for one role after the other and has parseIdent split each
 * trimmed answer; if either fails, there is no identity at all. appliedTo adds such a result to an
 * environment.
 */
#include "CorvantaData/GitHost/AccountGitIdentity.h"

namespace corvanta {

GitClient::Environment AccountGitIdentity::appliedTo(GitClient::Environment environment) const {
    // try_emplace leaves a key that is already present alone, even one with an empty value.
    environment.try_emplace("GIT_AUTHOR_NAME", authorName);
    environment.try_emplace("GIT_AUTHOR_EMAIL", authorEmail);
    environment.try_emplace("GIT_COMMITTER_NAME", committerName);
    environment.try_emplace("GIT_COMMITTER_EMAIL", committerEmail);
    return environment;
}

std::optional<std::pair<std::string, std::string>> AccountGitIdentity::parseIdent(std::string_view line) {
    // Git leaves no "<" or ">" in a name or an address, so the last pair of them holds the address.
    auto close = line.rfind('>');
    if (close == std::string_view::npos)
        return std::nullopt;
    auto open = line.rfind('<', close);
    // Testing for 0 first keeps open - 1 from wrapping around.
    if (open == std::string_view::npos || open == 0 || line[open - 1] != ' ')
        return std::nullopt;
    // For "Al <a@b> 17 +0000", open is 3 and close 7: the name is the first 2 characters, the
    // address the 3 from index 4.
    return std::pair{std::string(line.substr(0, open - 1)),
                     std::string(line.substr(open + 1, close - open - 1))};
}

std::optional<AccountGitIdentity> accountGitIdentity(const GitClient& git, std::string* refusal,
                                                     const std::string& folder) {
    auto ask = [&](const char* variable) -> std::optional<std::pair<std::string, std::string>> {
        auto result = git.git({"var", variable}, folder);
        if (!result.succeeded()) {
            if (refusal)
                *refusal = GitClient::trimmed(result.standardError);
            return std::nullopt;
        }
        auto parsed = AccountGitIdentity::parseIdent(GitClient::trimmed(result.standardOutput));
        if (!parsed && refusal)
            *refusal = "git named no identity: " + GitClient::trimmed(result.standardOutput);
        return parsed;
    };
    // A failed author ends the call, so refusal then holds the author's message.
    auto author = ask("GIT_AUTHOR_IDENT");
    if (!author)
        return std::nullopt;
    auto committer = ask("GIT_COMMITTER_IDENT");
    if (!committer)
        return std::nullopt;
    return AccountGitIdentity{author->first, author->second, committer->first, committer->second};
}

bool hasAccountGitIdentity(const GitClient& git) {
    try {
        return accountGitIdentity(git).has_value();
    } catch (...) {
        // Only a throw gets here; a refusal by git has already returned false.
        return true;
    }
}

} // namespace corvanta
