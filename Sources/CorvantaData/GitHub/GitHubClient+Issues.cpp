/*
 * Reads issues and pull requests through gh, checks a pull request out into a worktree and words
 * the prompts for the work on them. Titles and bodies go through one JSON reader, and the prompts
 * through one builder. Checkout is the long path: it asks gh for the head branch and fork, checks
 * both names, brings the commits in through the repository's mirror, and only then writes the
 * remote and branch settings in git, so that later pulls and pushes reach the fork or origin.
 */
#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Repositories/GitHubRemote.h"

namespace corvanta {

namespace {

// The fork's address in the form of origin's (https or ssh), so that the user's credentials for one
// serve the other.
std::string forkURL(const std::string& originURL, const std::string& fork) {
    // The search ignores case and takes the last match, as the name comes at the end of the
    // address. Only the owner and name are replaced: "octo/tool" becomes "hub/tool" while the text
    // around it stays.
    if (auto name = GitHubRemote::fullNameOfURL(originURL)) {
        auto lowered = unicode::lowercased(originURL);
        auto at = lowered.rfind(unicode::lowercased(*name));
        if (at != std::string::npos)
            return originURL.substr(0, at) + fork + originURL.substr(at + name->size());
    }
    return "https://" + std::string(GitHubRemote::host) + "/" + fork + ".git";
}

} // namespace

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

// Joins the parts with empty lines and leaves out an empty body or context; the heading and the
// last instruction are always there.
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

std::vector<IssueSummary> GitHubClient::listOpenIssues(const std::string& repositoryPath, int limit) const {
    auto result =
        gh({"issue", "list", "--state", "open", "--json", "number,title", "--limit", std::to_string(limit)},
           repositoryPath, false);
    Json document = json::parse(result.standardOutput);
    std::vector<IssueSummary> issues;
    for (const Json& row : json::asArray(document, "issues")) {
        const Json& object = json::asObject(row, "issue");
        issues.push_back(
            IssueSummary{json::requireInt(object, "number"), json::requireString(object, "title")});
    }
    return issues;
}

// Turns a failure of listOpenIssues into an empty list, so an empty list can mean no open issues
// or no answer.
std::vector<IssueSummary> GitHubClient::openIssues(const std::string& repositoryPath, int limit) const {
    try {
        return listOpenIssues(repositoryPath, limit);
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
    // What gh's own checkout does, with the host's git confined to the mirror: the pull request's
    // head comes from the recorded origin (GitHub keeps every pull request's head there, forks'
    // included), and a fork is recorded by the address GitHub names.
    auto git = gitClient();
    auto mirror = RepositoryMirror::required(git, worktreePath);
    // Two lines: the head branch, then the fork's "owner/name" (empty for the repository's own).
    auto answer = gh({"pr", "view", std::to_string(number), "--json",
                      "headRefName,isCrossRepository,headRepositoryOwner,headRepository", "--jq",
                      ".headRefName, (if .isCrossRepository then .headRepositoryOwner.login + \"/\" + "
                      ".headRepository.name else \"\" end)"},
                     worktreePath, false)
                      .standardOutput;
    // For a fork the answer looks like "fix\nhub/tool\n". For the repository's own branch the
    // second line is empty, and so is fork.
    auto newline = answer.find('\n');
    auto head = answer.substr(0, newline);
    auto rest = newline == std::string::npos ? std::string() : answer.substr(newline + 1);
    auto fork = GitClient::trimmed(rest.substr(0, rest.find('\n')));
    // A pull request whose head branch is gone is checked out under its number.
    auto branch = head.empty() ? "pr-" + std::to_string(number) : head;
    // The branch name comes from GitHub and goes into a ref and into git config keys below, so it
    // must pass before either is written.
    gitinput::requireBranchName(branch);
    if (!fork.empty() && !githubnames::isFullName(fork))
        throw GitHubInputError("\"" + fork + "\" is not a GitHub repository name.");

    // The branch must exist before the checkout on the next line can switch to it.
    mirror.bringIn("origin", "refs/pull/" + std::to_string(number) + "/head", "refs/heads/" + branch);
    git.checked(gitinput::branchCheckoutWords(branch, worktreePath), worktreePath);
    auto remote = std::string("origin");
    if (!fork.empty()) {
        auto owner = fork.substr(0, fork.find('/'));
        auto url = forkURL(mirror.remoteURL("origin").value_or(""), fork);
        remote = owner;
        // The fork's remote is named after its owner. If that name is recorded with another
        // address, "hub" becomes "hub-2", then "hub-3". A remote with the same address is used
        // again, so a second pull request from one fork needs no new name.
        for (int counter = 2; mirror.remoteURL(remote) && mirror.remoteURL(remote) != url; ++counter)
            remote = owner + "-" + std::to_string(counter);
        mirror.recordRemote(remote, url);
        // A remote that the git configuration already has is kept as it is. One added here also
        // stores its address under a key of ours, which marks it as created by this code.
        if (!git.quiet({"config", "--get", "remote." + remote + ".url"}, worktreePath)) {
            git.checked({"remote", "add", remote, url}, worktreePath);
            git.checked({"config", "--local", "remote." + remote + ".corvanta-created-url", url},
                        worktreePath);
        }
        // git prefers this key to a general push default, so plain pushes from the branch go to
        // the fork.
        git.checked({"config", "branch." + branch + ".pushRemote", remote}, worktreePath);
        mirror.recordBranchRemote(branch, remote);
    }
    // git needs the remote and the merge ref together to know what a pull takes. remote is still
    // origin here unless there is a fork.
    git.checked({"config", "branch." + branch + ".remote", remote}, worktreePath);
    git.checked({"config", "branch." + branch + ".merge", "refs/heads/" + (head.empty() ? branch : head)},
                worktreePath);
}

// Number 7, title "Crash" and no body or context give "Work on issue #7: Crash", an empty line,
// and the closing instruction with "Fixes #7", which makes GitHub close the issue once the commit
// reaches the default branch.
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
