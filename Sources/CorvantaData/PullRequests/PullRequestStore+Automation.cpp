/*
 * Keeps the per-pull-request automation records: one general read-change-write step, and on top of
 * it the marks that ask for a review thread to be resolved after a push. Setting a mark first
 * checks the pull request and the thread on GitHub and stores the head and the last comment they
 * were seen at; removing a mark touches the stored record alone. The change passed to the general
 * step runs inside the metadata write, so it works on the record as it is at that moment.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <algorithm>

namespace corvanta {

namespace {

const char* const changedUnderMark = "The pull request changed. Refresh before marking this conversation.";

} // namespace

void PullRequestStore::updateAutomation(const std::string& repositoryPath, const PullRequestSummary& summary,
                                        const AutomationChange& change) const {
    auto key = PullRequestAutomation::key(summary.url);
    write([&](AppMetadata& metadata) {
        auto defaults = metadata.repositoryFeedbackDefaults.find(repositoryPath);
        auto existing = metadata.pullRequestAutomation.find(key);
        PullRequestAutomation automation;
        if (existing != metadata.pullRequestAutomation.end()) {
            automation = existing->second;
        } else {
            // A first record starts from the repository's defaults, if it has some; a record that
            // exists keeps its own choices.
            automation = PullRequestAutomation(repositoryPath, summary.number, summary.url);
            if (defaults != metadata.repositoryFeedbackDefaults.end()) {
                automation.reviewer = defaults->second.reviewer;
                automation.preferredReviewBot = defaults->second.reviewBot;
            }
        }
        // Read after the defaults were filled in, so that taking over a default does not count as
        // choosing a bot.
        ReviewBot before = automation.reviewBot();
        change(automation);
        // A chosen bot becomes the repository's default for later records.
        if (automation.reviewBot() != before) {
            std::optional<AgentKind> reviewer;
            if (defaults != metadata.repositoryFeedbackDefaults.end())
                reviewer = defaults->second.reviewer;
            // The assignment replaces the whole entry, so the reviewer is copied out first and
            // carried over.
            metadata.repositoryFeedbackDefaults[repositoryPath] =
                RepositoryFeedbackDefaults{reviewer, automation.reviewBot()};
        }
        metadata.pullRequestAutomation[key] = std::move(automation);
    });
}

void PullRequestStore::toggleResolveOnPush(const std::string& repositoryPath, std::int64_t number,
                                           const std::string& threadID) const {
    // The key of the record that holds the mark. The block below ends the snapshot's life before
    // the write or the GitHub requests start.
    std::optional<std::string> markedUnder;
    {
        auto current = record();
        for (const auto& [key, automation] : current->pullRequestAutomation) {
            if (automation.repositoryPath == repositoryPath && automation.number == number) {
                if (automation.resolutions.contains(threadID))
                    markedUnder = key;
                break;
            }
        }
    }
    if (markedUnder) {
        write([&](AppMetadata& metadata) {
            // Looked up again by key, because the record may have gone between the snapshot and
            // this write.
            if (auto it = metadata.pullRequestAutomation.find(*markedUnder);
                it != metadata.pullRequestAutomation.end())
                it->second.resolutions.erase(threadID);
        });
        return;
    }

    auto first = github.pullRequestSummary(repositoryPath, number);
    if (!first || first->state != "OPEN" || !first->headCommit)
        throw SessionServiceError(changedUnderMark);
    auto head = *first->headCommit;

    auto threads = github.reviewThreads(repositoryPath, number);
    auto thread = std::find_if(threads.begin(), threads.end(), [&](const ReviewThread& candidate) {
        return candidate.resolveID == threadID;
    });
    // The mark is tied to the thread's last comment, so a thread without comments, or whose last
    // one has no id, cannot be marked. A resolved thread is refused too.
    if (thread == threads.end() || thread->isResolved || thread->comments.empty() ||
        !thread->comments.back().id)
        throw SessionServiceError(changedUnderMark);
    auto commentID = *thread->comments.back().id;

    // A push between the two reads would mark the thread against a head that is gone.
    auto second = github.pullRequestSummary(repositoryPath, number);
    // A missing head compares unequal to `head`, so it is refused like a moved one.
    if (!second || second->headCommit != head)
        throw SessionServiceError(changedUnderMark);

    updateAutomation(repositoryPath, *first, [&](PullRequestAutomation& automation) {
        automation.resolutions[threadID] = PendingThreadResolution{head, commentID, false};
    });
}

// Without a number, the records of all pull requests in the repository are searched.
bool PullRequestStore::pendingResolution(const std::string& repositoryPath, const std::string& threadID,
                                         std::optional<std::int64_t> number) const {
    auto current = record();
    for (const auto& [key, automation] : current->pullRequestAutomation) {
        if (automation.repositoryPath != repositoryPath || (number && automation.number != *number))
            continue;
        if (automation.resolutions.contains(threadID))
            return true;
    }
    return false;
}

} // namespace corvanta
