/*
 * Tells whether a login is Copilot's and asks a review bot to look at a pull request.
 */
#include "CorvantaData/GitHub/GitHubClient.h"

namespace corvanta {

bool GitHubClient::isCopilot(const std::optional<std::string>& login) {
    return matches(ReviewBot::copilot, login);
}

void GitHubClient::requestBotReview(ReviewBot bot, const std::string& repositoryPath,
                                    std::int64_t number) const {
    auto pullRequest = std::to_string(number);
    switch (bot) {
    case ReviewBot::copilot:
        // gh fills in {owner} and {repo} from the repository in the directory it runs in, and the
        // [] in the field name makes the one reviewer a JSON array.
        gh({"api", "--method", "POST", "repos/{owner}/{repo}/pulls/" + pullRequest + "/requested_reviewers",
            "-f", "reviewers[]=" + std::string(copilotReviewer)},
           repositoryPath, false);
        return;
    case ReviewBot::codeRabbit:
        // CodeRabbit is asked by a comment on the pull request.
        gh({"api", "--method", "POST", "repos/{owner}/{repo}/issues/" + pullRequest + "/comments", "-f",
            "body=@coderabbitai review"},
           repositoryPath, false);
        return;
    }
}

} // namespace corvanta
