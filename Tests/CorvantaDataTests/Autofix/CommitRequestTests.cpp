/*
 * Checks requestCommit, which asks the agent of a round in flight to commit the fixes it already
 * has. Each test stores a record holding that round, calls requestCommit with the caller's own
 * copy of the attempt, and looks at the stored record and the number of deliveries. The request
 * goes out only while the stored round, GitHub's summary and the agent's state all still allow it.
 * It is recorded as well, so that neither a failed delivery nor a second coordinator leads to
 * another one.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+CommitRequest.h"

#include <barrier>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using Kind = AutofixAttempt::Kind;

namespace {

const std::string commitSent = "Commit-only prompt sent; waiting for the agent to commit existing fixes";
// Shown for a repeat within the round as well as for a head that an earlier round asked about.
const std::string askedBefore = "Waiting for a clean worktree before accepting the fix";
const std::string working = "Fix-and-commit prompt sent; follow progress in the agent pane";

// Built anew for the stored record, for the call and for the expected delivery. This relies on
// Rig::attempt giving the same id each time, since a stored attempt with another id is refused.
AutofixAttempt roundInFlight() {
    auto attempt = Rig::attempt();
    attempt.hasObservedTurn = true;
    return attempt;
}

PullRequestAutomation recordWith(const AutofixAttempt& attempt) {
    auto record = Rig::record();
    record.autofixReviews = true;
    record.roundsStarted = 1;
    record.handledEvents = {"comment:c1"};
    record.attempt = attempt;
    record.pending = working;
    return record;
}

} // namespace

TEST(RequestCommit, Table) {
    struct Case {
        const char* name;
        // Changes the stored record only. The attempt passed to requestCommit stays as it was,
        // which makes the caller's copy stale in these rows.
        std::function<void(PullRequestAutomation&)> stored = {};
        std::vector<std::optional<PullRequestSummary>> reads = {Rig::summary("h1")};
        // Answers to successive checks: an empty first entry followed by a text means the agent
        // was free at first and busy at the second look. With no entries the rig's own answer
        // stands.
        std::vector<std::optional<std::string>> waitReasons = {};
        bool requested = false;
        std::optional<std::string> pending = std::nullopt; // none: the record is left as it was
    };
    auto otherBranch = Rig::summary("h1");
    otherBranch.headBranch = "other";
    // The head is still h1 here, so a matching commit does not make up for a different pull
    // request.
    auto otherPull = Rig::summary("h1");
    otherPull.url = "https://github.com/acme/app/pull/8";
    // Two marks prevent a repeat. commitRequestedHead limits a round to one request even when the
    // head has changed, as h0 against h1 shows, and the handled event commit:h1 limits a head to
    // one request across rounds.
    const std::vector<Case> cases = {
        {.name = "requested", .requested = true, .pending = commitSent},
        {.name = "automatic mode off", .stored = [](auto& r) { r.isAutomatic = false; }},
        {.name = "its push was claimed", .stored = [](auto& r) { r.attempt->pushClaimed = true; }},
        {.name = "another round in flight", .stored = [](auto& r) { r.attempt->id = "OTHER"; }},
        {.name = "no round in flight", .stored = [](auto& r) { r.attempt = std::nullopt; }},
        {.name = "a source switched off", .stored = [](auto& r) { r.autofixReviews = false; }},
        {.name = "asked before in this round",
         .stored = [](auto& r) { r.attempt->commitRequestedHead = "h0"; },
         .pending = askedBefore},
        {.name = "asked at this head in an earlier round",
         .stored = [](auto& r) { r.handledEvents.insert("commit:h1"); },
         .pending = askedBefore},
        {.name = "head moved on GitHub", .reads = {Rig::summary("h2")}},
        {.name = "pull request closed", .reads = {Rig::summary("h1", "CLOSED")}},
        {.name = "branch switched", .reads = {otherBranch}},
        {.name = "the branch belongs to another pull request", .reads = {otherPull}},
        {.name = "no summary", .reads = {std::nullopt}},
        {.name = "agent busy",
         .waitReasons = {"Waiting for you to answer the agent"},
         .pending = "Waiting for you to answer the agent"},
        {.name = "agent became busy between the checks",
         .waitReasons = {std::nullopt,
                         "Your agent is working on something else. Autofix will wait until it finishes."},
         .pending = "Your agent is working on something else. Autofix will wait until it finishes."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = recordWith(roundInFlight());
        if (row.stored)
            row.stored(record);
        rig.put(record);
        for (const auto& read : row.reads)
            rig.fake.script.summary.then(read);
        for (const auto& reason : row.waitReasons)
            rig.fake.script.waitReason.then(reason);
        // Taken from the store and not from record, so anything that saving alone might alter
        // would not count as a change.
        auto before = *rig.stored();

        requestCommit(roundInFlight(), "h1", Rig::target(), rig.context());
        auto after = *rig.stored();
        if (!row.pending) {
            // Compares the whole record, so a refused request may not leave even a new pending
            // text.
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(after.pending, *row.pending);
        }
        EXPECT_EQ(rig.fake.calls("deliver").size(), row.requested ? 1u : 0u);
        if (row.requested) {
            // Both marks have to be there, one for the round and one for the head.
            EXPECT_EQ(after.attempt->commitRequestedHead, "h1");
            EXPECT_TRUE(after.handledEvents.contains("commit:h1"));
            // The same attempt goes again, now carrying its commit request; the driver words the prompt.
            EXPECT_EQ(rig.fake.calls("deliver"), (ScriptedAutofixDriver::Calls{{roundInFlight().id, ""}}));
            // The commit request belongs to the running round and does not use up another.
            EXPECT_EQ(after.roundsStarted, 1);
        }
    }
}

TEST(RequestCommit, FailedDeliveryKeepsTheRequestAndIsNotRepeated) {
    Rig rig;
    rig.put(recordWith(roundInFlight()));
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.deliver.thenFail("quolt: agent prompt refused");

    requestCommit(roundInFlight(), "h1", Rig::target(), rig.context());
    auto stored = *rig.stored();
    EXPECT_EQ(stored.attempt->commitRequestedHead, "h1");
    // The text from before the delivery stays, because the one that says the prompt was sent needs
    // a delivery that succeeded.
    EXPECT_EQ(stored.pending, "Asking the agent to commit existing fixes");
    EXPECT_EQ(stored.lastResult,
              "Delivery unconfirmed; it will not be repeated. quolt: agent prompt refused");

    // The stored attempt now carries h1 as its requested head, so these passes change the pending
    // text and deliver nothing.
    for (int pass = 0; pass < 3; ++pass)
        requestCommit(*rig.stored()->attempt, "h1", Rig::target(), rig.context());
    // The one call is the delivery that failed.
    EXPECT_EQ(rig.fake.calls("deliver").size(), 1u);
    EXPECT_EQ(rig.stored()->pending, askedBefore);
}

// Two coordinators holding the same stale attempt, both past their GitHub read: one request.
TEST(RequestCommit, RacingCoordinatorsRequestOnce) {
    Rig rig;
    rig.put(recordWith(roundInFlight()));
    std::barrier bothRead(2);
    ScriptedAutofixDriver fakes[2];
    for (auto& fake : fakes)
        fake.script.summary.thenAnswer([&bothRead] {
            bothRead.arrive_and_wait();
            return std::optional(Rig::summary("h1"));
        });
    auto run = [&](int which) {
        MetadataStore store(rig.store.file);
        // Both threads pass an attempt without a commit request, so only the record in the shared
        // file can stop the second.
        requestCommit(roundInFlight(), "h1", Rig::target(),
                      AutofixContext{PullRequestAutomation::key(Rig::url), store, fakes[which].driver()});
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(fakes[0].calls("deliver").size() + fakes[1].calls("deliver").size(), 1u);
    EXPECT_EQ(rig.stored()->attempt->commitRequestedHead, "h1");
}
