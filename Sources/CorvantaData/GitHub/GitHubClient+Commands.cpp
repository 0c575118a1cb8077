#include "CorvantaData/Git/GitTemporaryFiles.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Kit/Unicode.h"

namespace corvanta {

std::string GitHubClient::createPullRequest(const std::string& worktreePath, const NewPullRequest& request,
                                            const std::string& head, const std::string& base) const {
    // The body goes through a file: it may be longer than one argument may be, and a file of our own
    // (new, private, unguessable name) cannot be swapped for another under gh.
    auto bodyFile = gittemporary::writeFile("corvanta-pr-body-", ".md", request.body);
    gittemporary::Removal removal(bodyFile);

    std::vector<std::string> arguments{"pr",     "create", "--title", request.title, "--body-file",
                                       bodyFile, "--head", head,      "--base",      base};
    for (const auto& label : request.labels)
        arguments.insert(arguments.end(), {"--label", label});
    if (request.isDraft)
        arguments.push_back("--draft");
    auto result = gh(arguments, worktreePath, false);
    return std::string(unicode::trimmed(result.standardOutput));
}

void GitHubClient::enableAutomerge(const std::string& repositoryPath, std::int64_t number,
                                   bool usingMergeQueue) const {
    std::vector<std::string> arguments{"pr", "merge", std::to_string(number), "--auto"};
    // A merge queue picks the method itself.
    if (!usingMergeQueue)
        arguments.push_back(mergeMethodFlag(repositoryPath));
    gh(arguments, repositoryPath, false);
}

void GitHubClient::disableAutomerge(const std::string& repositoryPath, std::int64_t number) const {
    gh({"pr", "merge", std::to_string(number), "--disable-auto"}, repositoryPath, false);
}

void GitHubClient::markReady(const std::string& repositoryPath, std::int64_t number) const {
    gh({"pr", "ready", std::to_string(number)}, repositoryPath, false);
}

void GitHubClient::markDraft(const std::string& repositoryPath, std::int64_t number) const {
    gh({"pr", "ready", "--undo", std::to_string(number)}, repositoryPath, false);
}

std::string GitHubClient::mergeMethodFlag(const std::string& repositoryPath) const {
    std::string answer;
    try {
        answer = gh({"repo", "view", "--json", "squashMergeAllowed,mergeCommitAllowed,rebaseMergeAllowed"},
                    repositoryPath, false)
                     .standardOutput;
    } catch (const std::exception&) {
        // Unknown settings fall back to a merge commit.
    }
    return mergeFlag(answer);
}

std::string GitHubClient::mergeFlag(std::string_view json) {
    // gh prints compact JSON to a pipe, so plain text tests read it.
    if (json.find("\"mergeCommitAllowed\":false") == std::string_view::npos)
        return "--merge";
    if (json.find("\"rebaseMergeAllowed\":true") != std::string_view::npos)
        return "--rebase";
    return "--squash";
}

} // namespace corvanta
