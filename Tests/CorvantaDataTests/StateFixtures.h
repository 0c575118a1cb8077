/*
 * Supplies ready-made state records with known contents for tests that store and reload them.
 * Small builders return one record each, and filledMetadata nests them in a single record that
 * also fills its maps and lists from literals. Every call builds new values, so tests cannot
 * disturb each other through them.
 */
#pragma once

// Records with every member filled, for round trips and store tests.

#include "CorvantaData/AppMetadata.h"
#include "CorvantaDomain/Date.h"

#include <string>

namespace corvanta::testing {

// The argument is the second within one fixed minute, so stamp(0) is 05:06:00 UTC and a larger
// argument gives a later date.
inline Date stamp(int second) {
    return Date::fromUtc(2025, 3, 4, 5, 6, second);
}

inline CachedWorktree sampleWorktree() {
    CachedWorktree worktree;
    worktree.branch = "feature/x";
    worktree.path = "/home/ann/wt/x";
    worktree.isHostDirectory = false;
    worktree.isDirty = true;
    worktree.aheadOfUpstream = 1;
    worktree.aheadOfDefault = 2;
    // Negative on purpose among positive counts: losing the sign on the way through storage would
    // change the record.
    worktree.behindDefault = -3;
    worktree.behindUpstream = 4;
    // Equal to stamp(7) in seconds since 1970. Being a literal, it stays the same whatever base
    // filledMetadata receives.
    worktree.lastActivityAt = 1'741'064'767;
    worktree.hasSession = true;
    worktree.stackBase = "main";
    worktree.stackBranches = {"feature/w", "feature/x"};
    worktree.stackCheckedOut = "feature/x";
    return worktree;
}

inline ReviewThread sampleThread() {
    return ReviewThread::make("PRRT_1", "Sources/a.cpp", 12, false,
                              {ReviewThreadComment::make("octocat", "Why?", "c1", "User")}, "RES_1");
}

inline ReviewComment sampleComment(Date date = stamp(7)) {
    // Arguments are positional; only the date can be chosen by the caller, the rest is the same in
    // every comment.
    return ReviewComment{7, "octocat", "Looks good", "APPROVED", "PRR_1", "User", "abc123", date};
}

// Every member holds at least one entry, dated from `base` on; with a whole-second base the record
// survives a write (and the cache caps, given a recent base).
inline AppMetadata filledMetadata(Date base = stamp(0)) {
    // Keeps its own copy of the base and adds whole seconds, so the fraction of the base, if it
    // has one, carries over into every date made with it.
    auto at = [base](int second) { return base.adding(second); };
    AppMetadata m;
    m.hostDirectories = {{"/r", {"/h/a", "/h/b"}}};
    m.fetchedAt = {{"list#/r#open", at(1)}};
    m.queuedCache = {{"/r", {3, 5}}};
    m.mergeQueueCapability = {{"/r", true}};
    // False here and true in the line before, so both values of a stored flag are covered.
    m.directPushCapability = {{"/r", false}};
    m.discoveredModels = {{"claude", {"opus", "sonnet"}}};
    m.discoveredModelsVersion = {{"claude", "2.1.0"}};
    m.etags = {{"list#/r#open", "W/\"abc\""}};
    m.pendingChecks = {{"/r#feature/x", "abc123"}};
    m.pendingSince = {{"summary#/r#5", at(2)}};
    m.terminalSchemes = {{"/wt/x", "dark"}};
    m.gitFetchedAt = {{"/r", at(3)}};
    m.requiredChecksCache = {{"required-checks#/r#main", {"build", "test"}}};
    m.labelsCache = {{"/r", {"bug", "enhancement"}}};
    m.stackExclusions = {{"/wt/x", {"a", "b"}}};
    m.lastSeen = {{"corvanta-x", at(4)}};
    m.seenAt = {{"/wt/x", at(5)}};
    m.conversationBackupAt = {{"/wt/x", at(6)}};
    m.unreadMarks = {"/wt/y", "/wt/x"};
    m.organisations = {"acme", "umbrella"};
    m.ownerRepositories = {{"acme", {"rocket", "anvil"}}};
    m.prompts = {{"corvanta-x", "Fix the build"}};
    m.arguments = {{"corvanta-x", "--verbose"}};
    m.agentVersions = {{"corvanta-x", "2.1.0"}};
    // Points from the worktree to the session name under which lastSeen, prompts, arguments,
    // agentVersions and resumeIDs hold their entries.
    m.sessionsByWorktree = {{"/wt/x", "corvanta-x"}};
    m.resumeIDs = {{"corvanta-x", "0f1e"}};
    m.cachedSidebar = {CachedRepository{"rocket", "acme/rocket", "main", "/r", {sampleWorktree()}}};
    m.conversationCache = {{"conversation#/r#5", CachedConversation{"Body", {sampleComment(at(7))}, at(8)}}};
    // Built with the same function that makes real keys, so a change of key format does not need a
    // change here.
    m.threadsCache = {{AppMetadata::threadsKey("/r", 5), CachedThreads{{sampleThread()}, at(9)}}};
    m.pullRequestDrafts = {
        {"/r#feature/x", PullRequestFormDraft{"Title", "Body", "Template", {"bug"}, true}}};
    m.intentionallyClosed = {"/wt/z"};
    return m;
}

} // namespace corvanta::testing
