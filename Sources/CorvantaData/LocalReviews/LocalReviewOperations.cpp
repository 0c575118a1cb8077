/*
 * Chooses which agent reviews a worktree, fingerprints what is to be reviewed, and keeps one
 * stored review per worktree path. Reads load the metadata record, while changes do their lookup
 * and edit inside a single store update. Run ids tie these together: saving compares them to see
 * whether finished automation feedback is out of date, and resolving a thread requires them to
 * match.
 */
#include "CorvantaData/LocalReviews/LocalReviewOperations.h"

#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaData/Sessions/Overview/WorktreeItems.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

namespace corvanta {

AgentKind LocalReviewOperations::localReviewer(const std::string& worktreePath,
                                               const UserDefaults& settings) const {
    if (auto chosen = AppSettings::reviewAgent(settings))
        return *chosen;
    auto record = store.load();
    if (auto session = record.sessionsByWorktree.find(worktreePath);
        session != record.sessionsByWorktree.end())
        if (auto agent = WorktreeItems::agentKind(session->second))
            // The other agent reviews: a second opinion, not the author's own.
            return *agent == AgentKind::claudeCode ? AgentKind::codexCLI : AgentKind::claudeCode;
    // Reached when the worktree has no session or its session yields no agent. An absent setting
    // counts as Claude Code being the main agent, so Codex reviews.
    auto main = settings.string("agentKind");
    return main && *main == rawValue(AgentKind::codexCLI) ? AgentKind::claudeCode : AgentKind::codexCLI;
}

std::string LocalReviewOperations::localReviewRevision(const std::string& worktreePath) const {
    auto head = git.commitHash("HEAD", worktreePath);
    if (!head)
        throw SessionServiceError("The worktree has no HEAD to review.");
    // Hashing this diff along with HEAD means an edit that shows in it changes the revision even
    // though the commit stays the same.
    auto diff = git.uncommittedDiff(worktreePath, false, "HEAD");
    return LocalReviewInput::fingerprint(*head + "\n" + diff);
}

std::optional<LocalReview> LocalReviewOperations::localReview(const std::string& worktreePath) const {
    auto record = store.load();
    if (auto found = record.localReviews.find(worktreePath); found != record.localReviews.end())
        return found->second;
    return std::nullopt;
}

// A missing stored review is treated like one without a run id: nothing stored and a review
// without an id gives true, nothing stored and a review with id "A" gives false.
bool LocalReviewOperations::sameRun(const std::optional<LocalReview>& stored, const LocalReview& review) {
    return (stored ? stored->runID : std::nullopt) == review.runID;
}

void LocalReviewOperations::saveLocalReview(const LocalReview& review,
                                            const std::string& worktreePath) const {
    store.update([&](AppMetadata& record) {
        std::optional<LocalReview> stored;
        if (auto found = record.localReviews.find(worktreePath); found != record.localReviews.end())
            stored = found->second;
        // Must run before the assignment below, which overwrites the run id being compared.
        if (!sameRun(stored, review)) {
            // A collection that finished with an earlier review is dropped so the automation collects
            // again with this one; one still running is left to finish.
            for (auto& [key, automation] : record.pullRequestAutomation) {
                // An absent path never equals worktreePath, so an automation with neither path
                // does not match.
                bool matches = automation.feedbackWorktreePath == worktreePath ||
                               automation.localWorktreePath == worktreePath;
                if (matches && !(automation.collection && automation.collection->isPending))
                    automation.collection = std::nullopt;
            }
        }
        record.localReviews[worktreePath] = review;
    });
}

std::optional<LocalReview> LocalReviewOperations::setResolved(const std::string& worktreePath,
                                                              const std::optional<std::string>& runID,
                                                              const std::string& threadID,
                                                              bool resolved) const {
    store.update([&](AppMetadata& record) {
        auto found = record.localReviews.find(worktreePath);
        if (found == record.localReviews.end() || found->second.runID != runID)
            return;
        for (auto& thread : found->second.threads)
            if (thread.id == threadID) {
                thread.isResolved = resolved;
                // Only the first thread with this id changes.
                break;
            }
    });
    return localReview(worktreePath);
}

} // namespace corvanta
