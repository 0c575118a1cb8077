/*
 * Works through the record's resolve marks on each pass. A mark is dropped when its conversation
 * is already resolved or has a new last comment, kept while the head has not moved, and otherwise
 * checked against fresh GitHub data, claimed in the store and passed to resolve. The requested
 * flag separates marks still waiting from those already sent.
 */
#include "CorvantaData/Autofix/AutofixCoordinator+Records.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Resolutions.h"
#include "CorvantaDomain/Kit/Utf8.h"

namespace corvanta {

namespace {

// An empty resolve id names no conversation GitHub could resolve, so it matches none.
const ReviewThread* threadResolvedAs(const std::vector<ReviewThread>& threads, const std::string& threadID) {
    if (threadID.empty())
        return nullptr;
    for (const auto& thread : threads)
        if (thread.resolveID == threadID)
            return &thread;
    return nullptr;
}

// The mark remembers the last comment at the time of marking. If the thread ended with comment 7
// then and ends with comment 8 now, it no longer fits.
bool fits(const ReviewThread& thread, const PendingThreadResolution& mark) {
    return !thread.isResolved && !thread.comments.empty() && thread.comments.back().id &&
           *thread.comments.back().id == mark.commentID;
}

void dropMark(const AutofixContext& context, const std::string& threadID, const std::string& outcome) {
    changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
        stored.resolutions.erase(threadID);
        stored.lastResult = outcome;
        return true;
    });
}

} // namespace

void resolveMarked(const PullRequestAutomation& state, const std::string& head,
                   const AutofixContext& context) {
    if (state.resolutions.empty())
        return;
    const auto& driver = context.driver;
    auto threads = driver.threads(state, false);
    // A cached list is trusted only while it shows no change to any marked conversation.
    for (const auto& [threadID, mark] : state.resolutions) {
        auto thread = threadResolvedAs(threads, threadID);
        if (thread && !fits(*thread, mark)) {
            // This replaces the list that thread points into, so the loop must end here; one
            // reload serves all marks.
            threads = driver.threads(state, true);
            break;
        }
    }
    // Iterates over the caller's copy, so dropMark can erase from the stored record without
    // disturbing the loop.
    for (const auto& [threadID, mark] : state.resolutions) {
        auto thread = threadResolvedAs(threads, threadID);
        // A conversation missing from the list proves nothing about its state, so the mark is
        // kept.
        if (!thread)
            continue;
        if (thread->isResolved) {
            dropMark(context, threadID, "Conversation resolved");
            continue;
        }
        if (!fits(*thread, mark)) {
            dropMark(context, threadID, "New comments arrived; the conversation was left open");
            continue;
        }
        // A mark made at head A waits while the head is A and goes on once it is B. One already
        // requested is not sent a second time.
        if (mark.requested || mark.head == head)
            continue;
        // The head passed in may come from a cached summary, so the move is confirmed with a fresh
        // one. The url must match here even for a record with a local worktree, unlike in
        // reconcile.
        auto summary = driver.summary(state, true);
        if (!summary || summary->url != state.url || summary->state != "OPEN" || !summary->headCommit ||
            *summary->headCommit == mark.head)
            continue;
        auto fresh = driver.threads(state, true);
        auto current = threadResolvedAs(fresh, threadID);
        if (!current || !fits(*current, mark))
            continue;
        bool claimed = changeRecord(context, [&](PullRequestAutomation& stored, const AppMetadata&) {
            auto storedMark = stored.resolutions.find(threadID);
            // Comparing the whole mark refuses the claim when it was removed, made anew or claimed
            // by another pass in the meantime.
            if (storedMark == stored.resolutions.end() || storedMark->second != mark)
                return false;
            storedMark->second.requested = true;
            return true;
        });
        if (claimed)
            resolve(threadID, state, context);
    }
}

void resolve(const std::string& threadID, const PullRequestAutomation& state,
             const AutofixContext& context) noexcept {
    if (threadID.empty())
        return;
    std::string failure;
    try {
        context.driver.resolve(state, threadID);
        // If this write fails after GitHub has resolved the conversation, the mark stays
        // requested, and a later pass drops it on seeing the thread resolved.
        dropMark(context, threadID, "Resolved a marked conversation after the push");
        return;
    } catch (const std::exception& error) {
        failure = utf8::sanitized(error.what());
    } catch (...) {
        failure = "Unknown error";
    }
    // The mark stays requested: it is not tried again until the user marks the conversation anew.
    noteRecord(context, [&](PullRequestAutomation& stored) {
        stored.lastResult = "Resolution unconfirmed; mark again to retry. " + failure;
    });
}

} // namespace corvanta
