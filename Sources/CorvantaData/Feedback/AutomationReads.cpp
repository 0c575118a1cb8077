/*
 * Gathers what the automation loop needs to know about a record: its summary, comments, threads,
 * the commenters with write access, and the worktree and session to work in. A record with a local
 * worktree gets its summary from git, others from GitHub or the store. Normal conversation reads
 * use the stored copy until it is due and then refetch comments and threads together, while fresh
 * reads go straight to GitHub and leave the store alone. The target is picked from the repository
 * groups by the summary's head branch.
 */
#include "CorvantaData/Feedback/AutomationReads.h"

#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/State/AppMetadata.h"

#include <exception>

namespace corvanta {

namespace {

bool isLocal(const PullRequestAutomation& record) {
    return record.localWorktreePath.has_value();
}

} // namespace

// --- Summary ------------------------------------------------------------------------------------

std::optional<PullRequestSummary> AutomationReads::summary(const PullRequestAutomation& record,
                                                           bool fresh) const {
    // A local review has no pull request, so a summary is made up from the worktree with number 0
    // and a fixed open state. A missing branch or HEAD gives no summary at all.
    if (isLocal(record)) {
        const auto& path = *record.localWorktreePath;
        auto branch = git.currentBranch(path);
        if (!branch)
            return std::nullopt;
        auto head = git.commitHash("HEAD", path);
        if (!head)
            return std::nullopt;
        PullRequestSummary local;
        local.number = 0;
        local.title = "Local review";
        local.url = record.url;
        local.headBranch = *branch;
        local.state = "OPEN";
        // While a round is out, the loop compares against the head the round started from.
        local.headCommit = record.attempt ? record.attempt->head : *head;
        return local;
    }
    // A fresh read asks GitHub directly; otherwise the store may answer with a copy within the
    // freshness interval.
    if (fresh)
        return github.pullRequestSummary(record.repositoryPath, record.number,
                                         pullRequests().requiredChecksReader(record.repositoryPath));
    return pullRequests().summary(record.repositoryPath, record.number, freshnessInterval);
}

// --- The stored conversation --------------------------------------------------------------------

std::optional<AutomationReads::Conversation>
AutomationReads::stored(const PullRequestAutomation& record) const {
    // No value means the copy is due and the caller must refetch. An empty conversation that is
    // not due is still an answer.
    auto requests = pullRequests();
    // The store's due rule is this read's: the interval, five times it on battery, and a cache hit or
    // miss logged under the conversation key.
    if (requests.due(PullRequestStore::conversationKey(record.repositoryPath, record.number),
                     freshnessInterval, freshnessInterval))
        return std::nullopt;
    auto cached = requests.cachedConversation(record.repositoryPath, record.number, std::nullopt);
    return Conversation{std::move(cached.events), std::move(cached.threads), std::nullopt};
}

// Fetches both halves of the conversation and stores them. A failure of the comments throws before
// anything is stored, while a GraphQL failure of the threads falls back to the REST form and is
// noted in graphQLFailure for the caller to judge.
AutomationReads::Conversation AutomationReads::refetch(const PullRequestAutomation& record) const {
    const auto& path = record.repositoryPath;
    Conversation fresh;
    fresh.comments = github.reviewComments(path, record.number);
    try {
        fresh.threads = github.reviewThreads(path, record.number);
        // Threads GitHub's query does not see (an answer without any) may still be in the REST form.
        if (fresh.threads.empty())
            fresh.threads = github.restThreads(path, record.number);
    } catch (const std::exception& error) {
        // If the REST form fails here as well, its error leaves the method and the stored copy
        // stays unchanged.
        fresh.threads = github.restThreads(path, record.number);
        fresh.graphQLFailure = error.what();
    }

    // One time is taken for comments and threads, so the two copies carry the same age.
    Date fetched = pullRequests().now();
    auto key = PullRequestStore::conversationKey(path, record.number);
    auto threadsKey = AppMetadata::threadsKey(path, record.number);
    try {
        // Comments, threads and fetch time change in a single update, so they are not saved as
        // separate steps.
        store.updatePersisting([&](AppMetadata& metadata) {
            metadata.conversationCache[key] = CachedConversation{"", fresh.comments, fetched};
            // Rebuilt threads lack their resolution state: the last full answer stays stored.
            if (!fresh.graphQLFailure)
                metadata.threadsCache[threadsKey] = CachedThreads{fresh.threads, fetched};
            metadata.fetchedAt[key] = fetched;
        });
    } catch (const std::exception&) {
        // The answer stands without its copy; the next read fetches again.
    }
    return fresh;
}

// --- Threads and comments -----------------------------------------------------------------------

std::vector<ReviewThread> AutomationReads::threads(const PullRequestAutomation& record, bool fresh) const {
    // No REST fallback here: a caller asking for fresh threads gets GitHub's error instead of
    // threads without a resolution state.
    if (fresh)
        return github.reviewThreads(record.repositoryPath, record.number);
    if (auto cached = stored(record))
        return std::move(cached->threads);
    auto conversation = refetch(record);
    // Threads rebuilt after a GraphQL failure cannot show which are resolved, so they are withheld
    // with a waiting text. Threads from the REST form after an empty GraphQL answer do pass.
    if (conversation.graphQLFailure)
        throw SessionServiceError(waitingForThreadsText);
    return std::move(conversation.threads);
}

std::vector<ReviewComment> AutomationReads::reviewComments(const PullRequestAutomation& record,
                                                           bool fresh) const {
    if (fresh)
        return github.reviewComments(record.repositoryPath, record.number);
    if (auto cached = stored(record))
        return std::move(cached->comments);
    // Comments do not depend on the GraphQL query, so its failure is ignored here.
    return std::move(refetch(record).comments);
}

// --- Writers ------------------------------------------------------------------------------------

std::set<std::string> AutomationReads::writers(const PullRequestAutomation& record,
                                               const std::vector<ReviewThread>& threads, bool fresh) const {
    // In a public repository anyone may comment: a comment's author proves nothing there.
    if (github.repositoryIsPrivate(record.repositoryPath, fresh) != true)
        return {};
    std::vector<std::string> people;
    // Each login is asked about once: comments by ann, bob and ann lead to two access lookups.
    // Authors that are not of type "User", bots among them, are left out before the set is
    // touched.
    std::set<std::string> seen;
    for (const auto& thread : threads)
        for (const auto& comment : thread.comments)
            if (comment.authorType == "User" && seen.insert(comment.author).second)
                people.push_back(comment.author);
    std::set<std::string> writers;
    for (const auto& login : people)
        if (github.hasWriteAccess(login, record.repositoryPath, fresh))
            writers.insert(login);
    return writers;
}

// --- Target -------------------------------------------------------------------------------------

std::optional<AutofixDriver::Target> AutomationReads::target(const PullRequestAutomation& record,
                                                             const PullRequestSummary& summary,
                                                             const std::vector<RepositoryGroup>& groups) {
    const RepositoryGroup* group = nullptr;
    for (const auto& candidate : groups)
        if (candidate.repository.path == record.repositoryPath) {
            group = &candidate;
            break;
        }
    // An unknown default branch is refused like a match, so the agent is not set to work on a
    // branch that might be the default one.
    if (!group || !group->defaultBranch || *group->defaultBranch == summary.headBranch)
        return std::nullopt;
    const WorktreeItem* item = nullptr;
    for (const auto& candidate : group->items) {
        if (candidate.worktree.branch != summary.headBranch)
            continue;
        // A local record is tied to its own worktree, so another one on the same branch is passed
        // over.
        if (record.localWorktreePath && candidate.worktree.path != *record.localWorktreePath)
            continue;
        item = &candidate;
        break;
    }
    if (!item || !item->session)
        return std::nullopt;
    const auto& session = *item->session;
    // The session must have an agent, be running and have a pane to type into; a host directory is
    // not accepted as a worktree.
    if (!session.agent || session.status != SessionStatus::running || !session.paneID ||
        item->worktree.isHostDirectory)
        return std::nullopt;
    // Uncommitted work is allowed only while the record has no attempt. Once one exists,
    // AutofixWaitReasons holds out for a clean worktree.
    return AutofixDriver::Target{item->worktree, session, !record.attempt.has_value()};
}

} // namespace corvanta
