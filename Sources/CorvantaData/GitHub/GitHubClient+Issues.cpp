#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaDomain/Kit/Json.h"

namespace corvanta {

namespace {

// The title, body and head branch of an issue or pull-request view; the title is required.
struct TitledBody {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> headRefName;
};

TitledBody titledBody(std::string_view text) {
    Json document = json::parse(text);
    const Json& object = json::asObject(document, "answer");
    return TitledBody{json::requireString(object, "title"), json::optionalString(object, "body"),
                      json::optionalString(object, "headRefName")};
}

std::string prompt(std::string heading, std::string_view body, std::string_view context,
                   std::string_view last) {
    std::string text = std::move(heading);
    if (!body.empty())
        text.append("\n\n").append(body);
    if (!context.empty())
        text.append("\n\nAdditional context from the user:\n").append(context);
    text.append("\n\n").append(last);
    return text;
}

} // namespace

std::vector<IssueSummary> GitHubClient::openIssues(const std::string& repositoryPath, int limit) const {
    try {
        auto result = gh(
            {"issue", "list", "--state", "open", "--json", "number,title", "--limit", std::to_string(limit)},
            repositoryPath, false);
        Json document = json::parse(result.standardOutput);
        std::vector<IssueSummary> issues;
        for (const Json& row : json::asArray(document, "issues")) {
            const Json& object = json::asObject(row, "issue");
            issues.push_back(
                IssueSummary{json::requireInt(object, "number"), json::requireString(object, "title")});
        }
        return issues;
    } catch (const std::exception&) {
        return {};
    }
}

GitHubClient::IssueDetail GitHubClient::issue(const std::string& repositoryPath, std::int64_t number) const {
    auto result =
        gh({"issue", "view", std::to_string(number), "--json", "title,body"}, repositoryPath, false);
    auto decoded = titledBody(result.standardOutput);
    return IssueDetail{std::move(decoded.title), decoded.body.value_or("")};
}

PullRequestDetail GitHubClient::pullRequestDetail(const std::string& repositoryPath,
                                                  std::int64_t number) const {
    auto result =
        gh({"pr", "view", std::to_string(number), "--json", "title,body,headRefName"}, repositoryPath, false);
    auto decoded = titledBody(result.standardOutput);
    return PullRequestDetail{std::move(decoded.title), decoded.body.value_or(""),
                             decoded.headRefName.value_or("")};
}

void GitHubClient::checkoutPullRequest(const std::string& worktreePath, std::int64_t number) const {
    gh({"pr", "checkout", std::to_string(number)}, worktreePath, false);
}

std::string GitHubClient::issuePrompt(std::int64_t number, std::string_view title, std::string_view body,
                                      std::string_view context) {
    auto reference = "#" + std::to_string(number);
    return prompt("Work on issue " + reference + ": " + std::string(title), body, context,
                  "Commit your work, with \"Fixes " + reference + "\" in the commit message. Do not push.");
}

std::string GitHubClient::pullRequestPrompt(std::int64_t number, std::string_view title,
                                            std::string_view body, std::string_view context) {
    return prompt("Continue pull request #" + std::to_string(number) + ": " + std::string(title), body,
                  context, "The branch is checked out here. Commit your work. Do not push.");
}

} // namespace corvanta
