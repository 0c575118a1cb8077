// The autofix loop reached through the session service: one coordinator and one "autofix" task for
// every copy of the service, over a real state document and a scripted driver.

#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "TestSupport/ScriptedAutofixDriver.h"

#include <future>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

struct RefreshRig {
    testing::SessionFixture fixture;
    testing::ScriptedAutofixDriver fake;
    SessionService service = make();
    PullRequestAutomation record{"/work/acme/app", 7, "https://github.com/acme/app/pull/7"};

    RefreshRig() {
        record.isAutomatic = true;
        record.autofixReviews = true;
        fixture.store.updatePersisting([&](AppMetadata& metadata) {
            metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
        });
    }
    SessionService make() {
        auto processes = std::make_shared<FoundationProcessRunner>(fixture.sandbox / "output");
        return SessionService(
            fixture.paths, fixture.git, QuoltClient(processes, SandvaultLauncher{"ann"}, false),
            GitHubClient(processes, [] { return true; }), TranscriptReader{},
            EventSpool{fixture.paths.eventsDirectory()}, fixture.store, {std::make_shared<CodexRunner>()},
            processes, std::nullopt, FoundationModelClient{}, silentLaunchReporter,
            std::make_shared<InMemoryUserDefaults>());
    }
    PullRequestAutomation stored() const {
        return fixture.store.loadFromDisk().pullRequestAutomation.at(PullRequestAutomation::key(record.url));
    }
    PullRequestSummary closed() const {
        PullRequestSummary summary;
        summary.number = 7;
        summary.url = record.url;
        summary.headBranch = "fix-login";
        summary.headCommit = "h1";
        summary.state = "MERGED";
        return summary;
    }
};

// A refresh starts a pass and answers at once; a second refresh while the pass runs starts none,
// and a copy of the service sees the same coordinator and the same records reported.
TEST(AutofixRefreshThroughTheService, RunsOnePassAtATimeAndReportsChanges) {
    RefreshRig rig;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    rig.fake.script.summary.thenAnswer([&]() -> std::optional<PullRequestSummary> {
        entered.set_value();
        released.wait();
        return rig.closed();
    });
    const auto driver = rig.fake.driver();

    // The first call reports the stored record while the pass is still inside the driver.
    EXPECT_TRUE(rig.service.refreshPullRequestAutomation(driver));
    entered.get_future().wait();
    EXPECT_TRUE(rig.service.feedbackCollector->isRunning("autofix"));
    EXPECT_TRUE(rig.service.autofixCoordinator->isRefreshing());

    const SessionService copy = rig.service;
    EXPECT_EQ(copy.autofixCoordinator, rig.service.autofixCoordinator);
    EXPECT_FALSE(copy.refreshPullRequestAutomation(driver)); // no second pass, nothing changed yet

    release.set_value();
    rig.service.feedbackCollector->wait("autofix");
    EXPECT_EQ(rig.fake.calls("summary").size(), 1u);
    EXPECT_EQ(rig.stored().pending, "Pull request is closed");
    EXPECT_FALSE(rig.stored().isAutomatic);

    // The pass's change is reported once, to whichever copy asks first.
    EXPECT_TRUE(copy.refreshPullRequestAutomation(driver));
    rig.service.feedbackCollector->wait("autofix");
    EXPECT_FALSE(rig.service.refreshPullRequestAutomation(driver));
    rig.service.feedbackCollector->wait("autofix");
    // The closed record needs nothing more: later passes ask the driver nothing.
    EXPECT_EQ(rig.fake.calls("summary").size(), 1u);
    EXPECT_FALSE(rig.service.autofixCoordinator->isRefreshing());
}

} // namespace
} // namespace corvanta
