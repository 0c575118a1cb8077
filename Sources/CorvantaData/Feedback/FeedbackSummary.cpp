#include "CorvantaData/Feedback/FeedbackSummary.h"

namespace corvanta {

std::optional<PullRequestSummary> feedbackSummary(const GitClient& git, const PullRequestStore& pullRequests,
                                                  const std::string& repositoryPath,
                                                  const std::string& worktreePath) {
    const auto branch = git.currentBranch(worktreePath);
    if (!branch)
        return std::nullopt;
    // A branch listing has no size of its own to ask for; the limit only shapes the wider listings.
    const auto listing = pullRequests.listing(repositoryPath, PullRequestStore::ListScope::branch(*branch), 0,
                                              PullRequestStore::minimumInterval);
    for (const auto& summary : listing)
        if (summary.state == "OPEN")
            return summary;
    return std::nullopt;
}

} // namespace corvanta
