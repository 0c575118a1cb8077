/*
 * Runs whole refresh passes of the coordinator over automation records kept in a real state file,
 * with a scripted driver answering in place of GitHub, the worktree and the agent. A test plants
 * its records, scripts or wraps driver operations, refreshes, and then judges the pass by what the
 * file holds and by which driver calls were recorded. The local helpers work on a record of any
 * number, while the rig's own put and stored pair reads back pull request 7 only. Two tests go
 * further: one holds a pass inside a driver call, the other deletes the record halfway through.
 */
#include "AutofixStoreRig.h"
#include "AutofixWorld.h"
#include "CorvantaData/Autofix/AutofixCoordinator.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using Rig = AutofixStoreRig;

namespace {

// The number goes into the URL, and the URL gives the store key, so records with different numbers
// lie side by side: recordFor(3) is kept under the key of ".../pull/3".
PullRequestAutomation recordFor(std::int64_t number, bool automatic = true) {
    PullRequestAutomation record("/work/acme/app", number,
                                 "https://github.com/acme/app/pull/" + std::to_string(number));
    record.isAutomatic = automatic;
    record.autofixReviews = true;
    record.roundLimit = 2;
    return record;
}

// Starts from the rig's summary of pull request 7 and changes only the URL, which is what ties the
// answer to the given record. Number and branch stay those of the rig.
PullRequestSummary summaryFor(const PullRequestAutomation& record, std::string state = "OPEN") {
    auto summary = Rig::summary("h1", std::move(state));
    summary.url = record.url;
    return summary;
}

// Adds the record or replaces the one under the same key. The key must be derived exactly as in
// stored below, or the lookup there misses.
void put(const MetadataStore& store, const PullRequestAutomation& record) {
    store.updatePersisting([&](AppMetadata& metadata) {
        metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
    });
}

// Reads the file afresh rather than trusting the store's memory. at() throws when the key is
// absent, so this suits only records expected to survive the pass.
PullRequestAutomation stored(const MetadataStore& store, const PullRequestAutomation& record) {
    return store.loadFromDisk().pullRequestAutomation.at(PullRequestAutomation::key(record.url));
}

} // namespace

// One pass over several records: each is handled on its own, a failing one keeps its error and the
// others still advance.
TEST(AutofixCoordinatorRefresh, OneRecordFailingDoesNotStopTheOthers) {
    Rig rig;
    auto closed = recordFor(1);
    auto failing = recordFor(2);
    auto failingOff = recordFor(3, false);
    failingOff.pushedCommit = "p1"; // still needs a refresh while the loop is off
    failingOff.pushedFrom = "h0";
    auto noAgent = recordFor(4);
    auto idle = recordFor(5, false); // needs nothing: no driver call
    for (const auto& record : {closed, failing, failingOff, noAgent, idle})
        put(rig.store, record);

    auto driver = rig.fake.driver();
    // Copied before the member is replaced; calling driver.summary from inside the new lambda
    // would call the lambda itself.
    auto fakeSummary = driver.summary;
    driver.summary = [&](const PullRequestAutomation& record,
                         bool fresh) -> std::optional<PullRequestSummary> {
        // Called only so that the fake records the call; its answer is dropped.
        fakeSummary(record, fresh);
        if (record.url == failing.url || record.url == failingOff.url)
            throw std::runtime_error("gh: rate limited");
        return summaryFor(record, record.url == closed.url ? "MERGED" : "OPEN");
    };

    AutofixCoordinator coordinator;
    coordinator.refresh(rig.store, driver);

    EXPECT_FALSE(coordinator.isRefreshing());
    // Five records, of which the idle one is skipped, leave four calls. The two failures are among
    // them, so an error neither ends the pass nor causes a second attempt within it.
    EXPECT_EQ(rig.fake.calls("summary").size(), 4u);

    // A merged pull request also counts as closed: the loop is switched off and the reason stays
    // in pending.
    auto afterClosed = stored(rig.store, closed);
    EXPECT_EQ(afterClosed.pending, "Pull request is closed");
    EXPECT_FALSE(afterClosed.isAutomatic);

    // The loop stays on after a driver error, so the next refresh takes the record up again; the
    // error text goes to lastResult.
    auto afterFailing = stored(rig.store, failing);
    EXPECT_EQ(afterFailing.pending, "Waiting for the next refresh");
    EXPECT_EQ(afterFailing.lastResult, "gh: rate limited");
    EXPECT_TRUE(afterFailing.isAutomatic);

    // With the loop off there is nothing to wait for, so pending stays empty, yet the error is
    // still kept. The pushed commit must survive, since it is what makes this record need another
    // refresh.
    auto afterFailingOff = stored(rig.store, failingOff);
    EXPECT_EQ(afterFailingOff.pending, "");
    EXPECT_EQ(afterFailingOff.lastResult, "gh: rate limited");
    EXPECT_EQ(afterFailingOff.pushedCommit, "p1");

    EXPECT_EQ(stored(rig.store, noAgent).pending,
              "Waiting for an agent session on this branch to apply fixes");
    // Comparing the whole record shows that the pass changed no field of it.
    EXPECT_EQ(stored(rig.store, idle), idle);
}

// What reconcile writes for a summary that does not speak for the record's current head, and for a
// push GitHub has not shown yet.
TEST(AutofixCoordinatorRefresh, ReconcileWaitsTable) {
    // An empty summary means that nothing is scripted for the driver. A value in pushedFrom also
    // makes the loop below set a pushed commit.
    struct Case {
        const char* name;
        bool local;
        std::optional<PullRequestSummary> summary;
        std::optional<std::string> pushedFrom;
        std::string pending;
    };
    // Same branch and same head "h1" as the record's own pull request; only the URL tells them
    // apart, so matching by branch would wrongly accept it.
    auto otherURL = Rig::summary("h1");
    otherURL.url = "https://github.com/acme/app/pull/99";
    auto headless = Rig::summary(std::nullopt);
    const std::vector<Case> cases = {
        {"no summary", false, std::nullopt, std::nullopt, "Waiting for the current PR head"},
        {"no summary, local record", true, std::nullopt, std::nullopt, "Waiting for the current local head"},
        {"another pull request on the branch", false, otherURL, std::nullopt,
         "Waiting for the current PR head"},
        {"no head commit", false, headless, std::nullopt, "Waiting for the current PR head"},
        {"push not visible yet", false, Rig::summary("h1"), "h1", "Waiting for GitHub to confirm the push"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto record = Rig::record();
        record.autofixReviews = true;
        if (c.local)
            record.localWorktreePath = Rig::worktreePath;
        // Both fields describe one push: "p1" went out while GitHub showed "h1". The scripted
        // summary still shows "h1", so the push counts as not yet visible.
        if (c.pushedFrom) {
            record.pushedCommit = "p1";
            record.pushedFrom = c.pushedFrom;
        }
        rig.put(record);
        if (c.summary)
            rig.fake.script.summary.then(*c.summary);

        AutofixCoordinator coordinator;
        coordinator.refresh(rig.store, rig.fake.driver());

        auto after = rig.stored();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->pending, c.pending);
        // Waiting must not forget the push, or a later pass could not confirm it.
        EXPECT_EQ(after->pushedCommit, record.pushedCommit);
        // The pass stops at the summary and does not go on to look for an agent.
        EXPECT_TRUE(rig.fake.calls("target").empty());
    }
}

// The interface asks for changes while a pass is held inside a driver call; neither it nor a second
// refresh waits for the pass.
TEST(AutofixCoordinatorRefresh, HasChangesAnswersWhileAPassIsHeld) {
    Rig rig;
    auto record = Rig::record();
    record.autofixReviews = true;
    rig.put(record);

    // Two promises fix the order of the threads: entered tells the test that the pass is inside
    // the driver, release lets the pass go on.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    rig.fake.script.summary.thenAnswer([&]() -> std::optional<PullRequestSummary> {
        // Must come before the wait, or the test and the pass would wait for each other. A promise
        // can be set only once, so this answer serves a single call.
        entered.set_value();
        released.wait();
        return Rig::summary("h1", "CLOSED");
    });

    AutofixCoordinator coordinator;
    // A store without records has nothing to report, even at the first question.
    EXPECT_FALSE(coordinator.hasChanges(MetadataStore(rig.folder / "empty.json")));
    ASSERT_TRUE(coordinator.startRefresh(rig.store, rig.fake.driver()));
    entered.get_future().wait();

    // Up to the release the checks are EXPECTs, so a failing one does not return from the test
    // while the pass is still held.
    EXPECT_TRUE(coordinator.isRefreshing());
    // Asking also marks the state as reported: the first call sees the planted record as new, the
    // second finds nothing newer.
    EXPECT_TRUE(coordinator.hasChanges(rig.store));
    EXPECT_FALSE(coordinator.hasChanges(rig.store));
    EXPECT_FALSE(coordinator.startRefresh(rig.store, rig.fake.driver()));
    coordinator.refresh(rig.store, rig.fake.driver()); // returns at once
    // Still the one held call: neither refused refresh reached the driver.
    EXPECT_EQ(rig.fake.calls("summary").size(), 1u);

    release.set_value();
    // startRefresh returns while the pass is still running elsewhere, so the record may be read
    // only once the pass has ended.
    while (coordinator.isRefreshing())
        std::this_thread::yield();
    EXPECT_EQ(rig.stored()->pending, "Pull request is closed");
    // The pass has rewritten the record since the last question, so it counts as changed again.
    EXPECT_TRUE(coordinator.hasChanges(rig.store));
    EXPECT_EQ(coordinator.lastReported().size(), 1u);
}

namespace {

// Makes the driver's operation delete the record from the store the first time it is called (the
// user closing its worktree meanwhile), and then fail or answer as before.
template <class Operation>
void deletingFirst(Operation& operation, const MetadataStore& store, const std::string& key,
                   std::shared_ptr<bool> deleted, bool fails) {
    // The capture copies the original operation before the assignment replaces it, so inner is not
    // the wrapper itself. The flag is a shared pointer because copies of the operation must share
    // it and the test reads it afterwards.
    operation = [inner = operation, store, key, deleted, fails](auto&&... arguments) {
        // Only the first call deletes and possibly throws. Later calls, such as those for the next
        // record, go straight to the original operation.
        if (!*deleted) {
            *deleted = true;
            store.updatePersisting([&](AppMetadata& metadata) { metadata.pullRequestAutomation.erase(key); });
            if (fails)
                throw std::runtime_error("gh: not found");
        }
        return inner(std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace

// Whatever step a pass is in when the record is deleted, the pass leaves it deleted (no write brings
// it back, not even the record of a failure) and goes on with the next record.
TEST(AutofixCoordinatorRefresh, RecordDeletedDuringAPassStaysDeleted) {
    using corvanta::testing::AutofixWorld;
    // The operation names the driver member whose first call deletes the record; world prepares
    // what the pass needs to get as far as that call.
    struct Case {
        const char* name;
        PullRequestAutomation start;
        std::function<void(AutofixWorld&)> world;
        std::string operation;
        bool fails = false;
    };
    // A failed required build gives the CI loop a reason to start a round, which leads through
    // target, prepare and deliver.
    const auto failingBuild = [](AutofixWorld& world) {
        world.summary = corvanta::testing::withBuild("h1", "FAILURE");
    };
    // The agent is done, and the worktree head and the reported commit agree on "c2" while GitHub
    // still shows "h1", so there is a fix to read and push.
    const auto committed = [](AutofixWorld& world) {
        world.summary = corvanta::testing::withBuild("h1", "FAILURE");
        world.activity = AgentActivity::done;
        world.head = "c2";
        world.resultCommit = "c2";
    };
    // The rig's attempt is about reviews, so its source is changed to checks to fit a CI record.
    // One round started out of a limit of one means the budget is already used.
    auto inFlight = corvanta::testing::ciRecord();
    inFlight.attempt = Rig::attempt();
    inFlight.attempt->sources = {AutofixAttempt::Kind::checks};
    inFlight.roundsStarted = 1;
    // The loop is off here; the requested retry of the failed push is what gives the pass work to
    // do.
    auto retrying = Rig::record();
    retrying.isAutomatic = false;
    retrying.autofixCI = true;
    retrying.pushAutomatically = true;
    retrying.failedPush = FailedAutofixPush::made("remote rejected", Rig::attempt(), "c2");
    retrying.failedPush->retryRequested = true;

    const std::vector<Case> cases = {
        {"reading the pull request", corvanta::testing::ciRecord(), failingBuild, "summary"},
        {"reading the pull request, which then fails", corvanta::testing::ciRecord(), failingBuild, "summary",
         true},
        {"looking for the agent", corvanta::testing::ciRecord(), failingBuild, "target"},
        {"writing the prompt", corvanta::testing::ciRecord(), failingBuild, "prepare"},
        {"delivering the prompt", corvanta::testing::ciRecord(), failingBuild, "deliver"},
        {"delivering the prompt, which then fails", corvanta::testing::ciRecord(), failingBuild, "deliver",
         true},
        {"reading the agent's result", inFlight, committed, "result"},
        {"pushing the fix", inFlight, committed, "push"},
        {"pushing the fix, which then fails", inFlight, committed, "push", true},
        {"retrying a failed push", retrying, committed, "summary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.put(c.start);
        const auto bystander = recordFor(9); // handled after the deleted one
        put(rig.store, bystander);
        // driverFor keeps a reference to the world, so the world is declared first and outlives
        // the driver.
        AutofixWorld world;
        c.world(world);
        auto driver = corvanta::testing::driverFor(rig.fake, world);
        auto deleted = std::make_shared<bool>(false);
        const auto key = PullRequestAutomation::key(Rig::url);
        // The operations have different signatures, so each needs its own instantiation of the
        // template and cannot be picked from one table of pointers.
        if (c.operation == "summary")
            deletingFirst(driver.summary, rig.store, key, deleted, c.fails);
        else if (c.operation == "target")
            deletingFirst(driver.target, rig.store, key, deleted, c.fails);
        else if (c.operation == "prepare")
            deletingFirst(driver.prepare, rig.store, key, deleted, c.fails);
        else if (c.operation == "deliver")
            deletingFirst(driver.deliver, rig.store, key, deleted, c.fails);
        else if (c.operation == "result")
            deletingFirst(driver.result, rig.store, key, deleted, c.fails);
        else if (c.operation == "push")
            deletingFirst(driver.push, rig.store, key, deleted, c.fails);

        AutofixCoordinator coordinator;
        coordinator.refresh(rig.store, driver);

        // Proves that the pass reached the named step; without it, a pass that stopped earlier
        // would make the case meaningless.
        EXPECT_TRUE(*deleted);
        // The record must be gone both from the file and from what the store itself loads.
        EXPECT_FALSE(rig.stored());
        EXPECT_FALSE(rig.store.load().pullRequestAutomation.contains(key));
        // GitHub's answer names pull request 7, so the bystander waits for its own.
        EXPECT_EQ(stored(rig.store, bystander).pending, "Waiting for the current PR head");
        EXPECT_FALSE(coordinator.isRefreshing());
    }
}

// Without records a pass asks the driver nothing, and nothing is reported as changed twice.
TEST(AutofixCoordinatorRefresh, NoRecordsNoDriverCalls) {
    Rig rig;
    AutofixCoordinator coordinator;
    coordinator.refresh(rig.store, rig.fake.driver());
    EXPECT_TRUE(rig.fake.calls().empty());
    EXPECT_FALSE(coordinator.isRefreshing());
    EXPECT_FALSE(coordinator.hasChanges(rig.store));
    EXPECT_FALSE(coordinator.hasChanges(rig.store));
}
