/*
 * Asks gh for pull requests as JSON, as a list or one by number, and passes the text to a shared
 * summary reader. The three field lists build on each other, so a field added to the shortest is
 * asked for everywhere. The reader is told whether the check rollup was among the fields, so the
 * choice of fields and the flag passed with the answer have to agree.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Kit/FileIO.h"

namespace corvanta {

const std::string& GitHubClient::shortFields() {
    static const std::string fields =
        "number,title,url,headRefName,headRefOid,baseRefName,state,isDraft,author,body,labels";
    return fields;
}

const std::string& GitHubClient::longFields() {
    static const std::string fields =
        shortFields() +
        ",mergeable,reviewDecision,statusCheckRollup,autoMergeRequest,closedAt,reviewRequests,latestReviews";
    return fields;
}

const std::string& GitHubClient::viewFields() {
    static const std::string fields = longFields() + ",headRepository";
    return fields;
}

// gh lists only open pull requests unless told otherwise, so mine and open name no state, while a
// branch asks for all of them.
std::vector<std::string> GitHubClient::listArguments(const ListScope& scope, int limit) {
    std::vector<std::string> arguments{
        "pr",      "list",
        "--json",  scope.kind == ListScope::Kind::open ? shortFields() : longFields(),
        "--limit", std::to_string(limit)};
    switch (scope.kind) {
    case ListScope::Kind::mine:
        arguments.insert(arguments.end(), {"--author", "@me"});
        break;
    case ListScope::Kind::branch:
        // A value after "--head" is never read as an option, whatever the branch is called.
        arguments.insert(arguments.end(), {"--head", scope.branchName, "--state", "all"});
        break;
    case ListScope::Kind::open:
        break;
    }
    return arguments;
}

std::vector<PullRequestSummary> GitHubClient::pullRequests(const std::string& repositoryPath,
                                                           const ListScope& scope, int limit,
                                                           const RequiredChecks& requiredChecks) const {
    auto result = gh(listArguments(scope, limit), repositoryPath, false);
    // Only the open listing leaves the check rollup out of its fields.
    return summaries(result.standardOutput, requiredChecks, scope.kind != ListScope::Kind::open);
}

std::optional<PullRequestSummary>
GitHubClient::pullRequestSummary(const std::string& repositoryPath, std::int64_t number,
                                 const RequiredChecks& requiredChecks) const {
    auto result = gh({"pr", "view", std::to_string(number), "--json", viewFields()}, repositoryPath, false);
    // The reader is given an array, but a view prints one object: {"number":7} becomes
    // [{"number":7}].
    auto found = summaries("[" + result.standardOutput + "]", requiredChecks, true);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::optional<std::string> GitHubClient::fullName(const std::string& repositoryPath) const {
    try {
        std::string path = repositoryPath;
        // The last part of the path becomes the repository's name, so "/work/tool/" is cut to
        // "/work/tool" first; a lone "/" stays. Only the name uses the cut path.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        auto git = gitClient();
        return git.fullName(Repository{fileio::nameOf(path), repositoryPath, std::nullopt});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvanta
