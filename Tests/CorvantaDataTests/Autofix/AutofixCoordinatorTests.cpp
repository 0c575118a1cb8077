#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator.h"

#include <future>
#include <thread>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using Rig = AutofixStoreRig;

namespace {

PullRequestAutomation recordFor(std::int64_t number, bool automatic = true) {
    PullRequestAutomation record("/work/acme/app", number,
                                 "https://github.com/acme/app/pull/" + std::to_string(number));
    record.isAutomatic = automatic;
    record.autofixReviews = true;
    record.roundLimit = 2;
    return record;
}

PullRequestSummary summaryFor(const PullRequestAutomation& record, std::string state = "OPEN") {
    auto summary = Rig::summary("h1", std::move(state));
    summary.url = record.url;
    return summary;
}

void put(const MetadataStore& store, const PullRequestAutomation& record) {
    store.updatePersisting([&](AppMetadata& metadata) {
        metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
    });
}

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
    auto fakeSummary = driver.summary;
    driver.summary = [&](const PullRequestAutomation& record,
                         bool fresh) -> std::optional<PullRequestSummary> {
        fakeSummary(record, fresh);
        if (record.url == failing.url || record.url == failingOff.url)
            throw std::runtime_error("gh: rate limited");
        return summaryFor(record, record.url == closed.url ? "MERGED" : "OPEN");
    };

    AutofixCoordinator coordinator;
    coordinator.refresh(rig.store, driver);

    EXPECT_FALSE(coordinator.isRefreshing());
    EXPECT_EQ(rig.fake.calls("summary").size(), 4u);

    auto afterClosed = stored(rig.store, closed);
    EXPECT_EQ(afterClosed.pending, "Pull request is closed");
    EXPECT_FALSE(afterClosed.isAutomatic);

    auto afterFailing = stored(rig.store, failing);
    EXPECT_EQ(afterFailing.pending, "Waiting for the next refresh");
    EXPECT_EQ(afterFailing.lastResult, "gh: rate limited");
    EXPECT_TRUE(afterFailing.isAutomatic);

    auto afterFailingOff = stored(rig.store, failingOff);
    EXPECT_EQ(afterFailingOff.pending, "");
    EXPECT_EQ(afterFailingOff.lastResult, "gh: rate limited");
    EXPECT_EQ(afterFailingOff.pushedCommit, "p1");

    EXPECT_EQ(stored(rig.store, noAgent).pending,
              "Waiting for an agent session on this branch to apply fixes");
    EXPECT_EQ(stored(rig.store, idle), idle);
}

// What reconcile writes for a summary that does not speak for the record's current head, and for a
// push GitHub has not shown yet.
TEST(AutofixCoordinatorRefresh, ReconcileWaitsTable) {
    struct Case {
        const char* name;
        bool local;
        std::optional<PullRequestSummary> summary;
        std::optional<std::string> pushedFrom;
        std::string pending;
    };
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
        EXPECT_EQ(after->pushedCommit, record.pushedCommit);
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

    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    rig.fake.script.summary.thenAnswer([&]() -> std::optional<PullRequestSummary> {
        entered.set_value();
        released.wait();
        return Rig::summary("h1", "CLOSED");
    });

    AutofixCoordinator coordinator;
    EXPECT_FALSE(coordinator.hasChanges(MetadataStore(rig.folder / "empty.json")));
    ASSERT_TRUE(coordinator.startRefresh(rig.store, rig.fake.driver()));
    entered.get_future().wait();

    EXPECT_TRUE(coordinator.isRefreshing());
    EXPECT_TRUE(coordinator.hasChanges(rig.store));
    EXPECT_FALSE(coordinator.hasChanges(rig.store));
    EXPECT_FALSE(coordinator.startRefresh(rig.store, rig.fake.driver()));
    coordinator.refresh(rig.store, rig.fake.driver()); // returns at once
    EXPECT_EQ(rig.fake.calls("summary").size(), 1u);

    release.set_value();
    while (coordinator.isRefreshing())
        std::this_thread::yield();
    EXPECT_EQ(rig.stored()->pending, "Pull request is closed");
    EXPECT_TRUE(coordinator.hasChanges(rig.store));
    EXPECT_EQ(coordinator.lastReported().size(), 1u);
}
