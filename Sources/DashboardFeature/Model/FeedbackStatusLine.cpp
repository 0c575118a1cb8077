/*
 * Tries at most two record keys for a row, in order of preference, and turns the first record that
 * qualifies into display text. Nothing is kept between calls.
 */
#include "DashboardFeature/Model/FeedbackStatusLine.h"

#include <vector>

namespace corvanta {

std::optional<std::string> feedbackStatusLine(const std::map<std::string, PullRequestAutomation>& records,
                                              const WorktreeItem& item,
                                              const std::optional<std::string>& pullRequestURL) {
    // A "local:" key keeps the path's letter case; a pull request's URL is stored lower-cased.
    std::vector<std::string> keys{"local:" + item.worktree.path};
    if (pullRequestURL)
        keys.push_back(PullRequestAutomation::key(*pullRequestURL));
    for (const auto& key : keys) {
        auto found = records.find(key);
        if (found == records.end())
            continue;
        const auto& record = found->second;
        // A record failing this test does not end the search: when the local loop has stopped, the
        // pull request's running loop can still supply the line.
        if (record.repositoryPath != item.worktree.repositoryPath || !record.isLoopRunning())
            continue;
        auto status = record.loopStatus();
        auto activity = record.activityStatus();
        return activity == status ? status : status + " \u00b7 " + activity;
    }
    return std::nullopt;
}

} // namespace corvanta
