/*
 * Runs resolveMarked against a scripted driver and a record kept in a store, and checks both the
 * driver calls it makes and the record it leaves. A pass takes marks keyed by resolve id, compares
 * each with a first thread list, confirms a due one through the pull request summary and a second
 * thread list, and then asks for the resolution. The requested flag in the stored mark is the
 * state shared between passes and between coordinators: once it is set, no other pass asks again.
 * The tests cover the single-pass decisions, a refused call, two coordinators racing on one state
 * file, and a record left part way through.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Resolutions.h"

#include <algorithm>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using Ops = std::vector<std::string>;

namespace {

// The conversation marked at head h0 when its last comment was c1.
const PendingThreadResolution mark{.head = "h0", .commentID = "c1", .requested = false};

// The ids are given in comment order, and the last one is what a mark's commentID is held against;
// std::nullopt makes a comment without an id. The thread's own id gets a "T-" prefix ("T-P1" for
// "P1"), so code that mixed it up with the resolve id would miss the mark or send the wrong
// argument.
ReviewThread conversation(std::vector<std::optional<std::string>> commentIDs, bool resolved = false,
                          std::string resolveID = "P1") {
    std::vector<ReviewThreadComment> comments;
    for (const auto& id : commentIDs)
        comments.push_back(ReviewThreadComment::make("alice", "Rename this", id, "User"));
    return ReviewThread::make("T-" + resolveID, "src/a.cpp", 12, resolved, std::move(comments), resolveID);
}

PullRequestAutomation marked(PendingThreadResolutions resolutions = {{"P1", mark}}) {
    auto record = Rig::record();
    // With the automatic loop off, these tests show that marks are settled without it.
    record.isAutomatic = false;
    record.resolutions = std::move(resolutions);
    return record;
}

} // namespace

// The expected operations show how far a pass got. In the confirmed row the mark was made at h0
// and the caller read h1, so a push has happened; the cached list still ends in c1, the summary
// agrees on h1, the fresh list still ends in c1, and "resolve" follows. A row that ends earlier
// names the check that stopped it by its last operation.
TEST(ResolveMarked, Table) {
    auto open = conversation({"c1"});
    auto closedPull = Rig::summary("h1", "CLOSED");
    auto otherPull = Rig::summary("h1");
    // Head h1 is a valid pushed head here, so the url alone has to stop the resolution.
    otherPull.url = "https://github.com/acme/app/pull/8";
    struct Case {
        const char* name;
        PendingThreadResolutions resolutions;
        std::string head; // GitHub's head as the caller read it
        std::vector<ReviewThread> cached;
        std::vector<ReviewThread> fresh;
        std::optional<PullRequestSummary> freshSummary;
        Ops ops;
        // An empty value means the mark is gone. A mark that is merely not due yet must come back
        // unchanged, so that a later pass can still settle it.
        std::optional<PendingThreadResolution> left; // the stored mark for P1 afterwards
        std::string lastResult;
    };
    // Differs from mark in the flag alone, so the "already asked" row stops after the first read
    // because of that flag and nothing else.
    auto requested = mark;
    requested.requested = true;
    // A mark is dropped for a new comment or an outside resolution after a second thread read,
    // with no summary read: the cached list alone does not decide it. When the cached list still
    // matches but the fresh one ends in c2, the pass neither resolves nor drops; the mark stays,
    // and a later pass sees c2 in its first read.
    const std::vector<Case> cases = {
        {"nothing marked", {}, "h1", {open}, {open}, Rig::summary("h1"), {}, std::nullopt, ""},
        {"no push since the mark",
         {{"P1", mark}},
         "h0",
         {open},
         {open},
         Rig::summary("h0"),
         {"threads"},
         mark,
         ""},
        {"a comment arrived after the mark",
         {{"P1", mark}},
         "h1",
         {conversation({"c1", "c2"})},
         {conversation({"c1", "c2"})},
         Rig::summary("h1"),
         {"threads", "threads"},
         std::nullopt,
         "New comments arrived; the conversation was left open"},
        {"resolved on GitHub by someone else",
         {{"P1", mark}},
         "h1",
         {conversation({"c1"}, true)},
         {conversation({"c1"}, true)},
         Rig::summary("h1"),
         {"threads", "threads"},
         std::nullopt,
         "Conversation resolved"},
        {"last comment without id",
         {{"P1", mark}},
         "h1",
         {conversation({std::nullopt})},
         {conversation({std::nullopt})},
         Rig::summary("h1"),
         {"threads", "threads"},
         std::nullopt,
         "New comments arrived; the conversation was left open"},
        {"pushed and confirmed",
         {{"P1", mark}},
         "h1",
         {open},
         {open},
         Rig::summary("h1"),
         {"threads", "summary", "threads", "resolve"},
         std::nullopt,
         "Resolved a marked conversation after the push"},
        {"GitHub still shows the marked head",
         {{"P1", mark}},
         "h1",
         {open},
         {open},
         Rig::summary("h0"),
         {"threads", "summary"},
         mark,
         ""},
        {"pull request closed",
         {{"P1", mark}},
         "h1",
         {open},
         {open},
         closedPull,
         {"threads", "summary"},
         mark,
         ""},
        {"branch now belongs to another pull request",
         {{"P1", mark}},
         "h1",
         {open},
         {open},
         otherPull,
         {"threads", "summary"},
         mark,
         ""},
        {"cached list stale, comment in the fresh read",
         {{"P1", mark}},
         "h1",
         {open},
         {conversation({"c1", "c2"})},
         Rig::summary("h1"),
         {"threads", "summary", "threads"},
         mark,
         ""},
        {"already asked",
         {{"P1", requested}},
         "h1",
         {open},
         {open},
         Rig::summary("h1"),
         {"threads"},
         requested,
         ""},
        {"thread not on the pull request",
         {{"P9", mark}},
         "h1",
         {open},
         {open},
         Rig::summary("h1"),
         {"threads"},
         std::nullopt,
         ""},
        {"an empty resolve id is never sent",
         {{"", mark}},
         "h1",
         {conversation({"c1"}, false, "")},
         {conversation({"c1"}, false, "")},
         Rig::summary("h1"),
         {"threads"},
         std::nullopt,
         ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = marked(row.resolutions);
        rig.put(record);
        // The first thread read is the cached one; every later one is fresh.
        rig.fake.script.threads.then(row.cached);
        // Must answer each read after the first, since the rows differ in whether a second read
        // happens at all.
        rig.fake.script.threads.always(row.fresh);
        rig.fake.script.summary.always(row.freshSummary);

        resolveMarked(record, row.head, rig.context());
        EXPECT_EQ(rig.fake.operations(), row.ops);
        auto stored = *rig.stored();
        auto left = stored.resolutions.find("P1");
        // The missing key is turned into std::nullopt so that one comparison covers both a removed
        // mark and a kept one, including its head, comment id and flag.
        EXPECT_EQ(left == stored.resolutions.end() ? std::nullopt : std::optional(left->second), row.left);
        EXPECT_EQ(stored.lastResult, row.lastResult);
        // The operation list above already fixes how many calls there are; this checks the
        // arguments, and runs zero times for rows that never resolve.
        for (const auto& call : rig.fake.calls("resolve"))
            EXPECT_EQ(call, (ScriptedAutofixDriver::Arguments{Rig::url, "P1"}));
    }
}

// A failed call does not prove that GitHub left the conversation open, so the mark keeps its
// requested flag and the user has to mark again.
TEST(ResolveMarked, RefusedResolutionStaysRequestedAndIsNotRetried) {
    Rig rig;
    auto record = marked();
    rig.put(record);
    rig.fake.script.threads.always({conversation({"c1"})});
    rig.fake.script.summary.always(Rig::summary("h1"));
    // The trailing byte 0xff can never occur in valid UTF-8. It stands for error text from outside
    // that has to be repaired before it is stored; the expected message has U+FFFD in its place.
    rig.fake.script.resolve.thenFail("GraphQL: Resource not accessible by integration \xff");

    resolveMarked(record, "h1", rig.context());
    auto stored = *rig.stored();
    EXPECT_EQ(stored.lastResult, "Resolution unconfirmed; mark again to retry. GraphQL: Resource not "
                                 "accessible by integration \uFFFD");
    // Head and comment id are as they were marked; the flag is the one change.
    EXPECT_EQ(stored.resolutions.at("P1"), (PendingThreadResolution{"h0", "c1", true}));
    // The stored record reads back equal to itself: the failure text was made valid before it was kept.
    EXPECT_EQ(rig.store.loadFromDisk().pullRequestAutomation, rig.store.load().pullRequestAutomation);

    // Each pass starts from the stored record, as a later run would, and finds the flag already
    // set. The count of one below therefore covers four passes in total.
    for (int pass = 0; pass < 3; ++pass)
        resolveMarked(*rig.stored(), "h1", rig.context());
    EXPECT_EQ(rig.fake.calls("resolve").size(), 1u);
}

// Two coordinators on one state file, each with the caller's reading from before either claimed,
// both past their fresh reads before either claims: GitHub is asked once.
TEST(ResolveMarked, RacingCoordinatorsResolveOnce) {
    Rig rig;
    auto record = marked({{"P1", mark}, {"P2", mark}});
    rig.put(record);
    // Holds each coordinator at its fresh read until the other has arrived, which makes the
    // overlap certain instead of leaving it to thread timing.
    std::barrier bothRead(2);
    // Each thread gets its own driver, so the recorded calls are not shared while both run.
    ScriptedAutofixDriver fakes[2];
    for (auto& fake : fakes) {
        std::vector<ReviewThread> threads{conversation({"c1"}), conversation({"c1"}, false, "P2")};
        fake.script.threads.then(threads); // cached
        // One blocking answer is queued per due mark. Both coordinators have to make the same
        // number of these reads: one that gave up after losing the claim on P1 would leave the
        // other waiting at the barrier for P2.
        for (int due = 0; due < 2; ++due)
            fake.script.threads.thenAnswer([&bothRead, threads] {
                // The barrier is captured by reference and outlives the threads because both are
                // joined below; the thread list is copied, since it goes out of scope with each
                // loop turn.
                bothRead.arrive_and_wait();
                return threads;
            });
        fake.script.summary.always(Rig::summary("h1"));
    }
    auto run = [&](int which) {
        // A separate store object on the same file, so the two coordinators can meet only through
        // what is on disk, as two processes would.
        MetadataStore store(rig.store.file);
        resolveMarked(record, "h1",
                      AutofixContext{PullRequestAutomation::key(Rig::url), store, fakes[which].driver()});
    };
    std::thread first(run, 0), second(run, 1);
    // Both joins must come before the fakes' calls are read.
    first.join();
    second.join();

    auto resolved = fakes[0].calls("resolve");
    auto more = fakes[1].calls("resolve");
    resolved.insert(resolved.end(), more.begin(), more.end());
    // Either coordinator may win either mark, so the split between the fakes varies from run to
    // run. Merged and sorted, the calls must be exactly P1 and P2; a double request would show up
    // as a third entry.
    std::sort(resolved.begin(), resolved.end());
    EXPECT_EQ(resolved, (ScriptedAutofixDriver::Calls{{Rig::url, "P1"}, {Rig::url, "P2"}}));
    EXPECT_TRUE(rig.stored()->resolutions.empty());
}

// A record left half way by a crashed run: a mark already requested, another still due.
TEST(ResolveMarked, HalfWayRecordFromACrashedRun) {
    Rig rig;
    auto requested = mark;
    requested.requested = true;
    auto record = marked({{"P1", requested}, {"P2", mark}});
    rig.put(record);
    std::vector<ReviewThread> threads{conversation({"c1"}), conversation({"c1"}, false, "P2")};
    rig.fake.script.threads.always(threads);
    rig.fake.script.summary.always(Rig::summary("h1"));

    resolveMarked(*rig.stored(), "h1", rig.context());
    EXPECT_EQ(rig.fake.calls("resolve"), (ScriptedAutofixDriver::Calls{{Rig::url, "P2"}}));
    // P1 keeps its flag because whether the earlier request went through is unknown, and it must
    // not hold up P2, which is resolved and removed.
    EXPECT_EQ(rig.stored()->resolutions, (PendingThreadResolutions{{"P1", requested}}));
}
