/*
 * Tests how ServiceStatus decides which failures of repeated background reads reach the error log.
 * An ordinary failure is held per operation: a success drops it, a second failure joins it into
 * one error, and a deadline reports it alone. Failures that mean the service or network is
 * unreachable start an unavailability shared by all operations, announced once instead of held. A
 * fake clock supplies both the time and the scheduled calls, so tests can move time with or
 * without delivering deadlines.
 */
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUITests/Support/FakeClock.h"
#include "CorvantaUITests/Support/PerformanceLogCapture.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvanta;
using corvanta::testing::FakeClock;

namespace {

const std::string pulls = "Pull requests for app";
// Ends with an open bracket because the error text and the closing bracket are added where it is
// compared.
const std::string outage =
    "GitHub is not answering, so pull request state is what was last fetched. Retrying "
    "quietly; the first success says so. (";

// Members are built in the order declared and destroyed in reverse. The status refers to the log
// and the clock, so both have to stay above it.
struct StatusFixture : ::testing::Test {
    FakeClock clock;
    ErrorLog log;
    ServiceStatus status{log, ServiceStatus::Clock{[this] { return clock.current(); }, clock.scheduler()}};

    void fail(const std::string& operation, const std::string& text) {
        status.record(std::runtime_error(text), operation, ServiceStatus::holdSeconds);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& entry : log.entries())
            result.push_back(entry.message);
        return result;
    }
};

using Messages = std::vector<std::string>;

} // namespace

TEST_F(StatusFixture, AFailureFollowedBySuccessWithinTheHoldShowsNothing) {
    fail(pulls, "HTTP 404: Not Found");
    EXPECT_TRUE(status.isHolding(pulls));
    clock.advanceAndDeliver(60);
    status.recordSuccess(pulls);
    EXPECT_FALSE(status.isHolding(pulls));
    // Now 180 seconds after the failure, well past the deadline: a held failure that was not
    // dropped would have been reported by now.
    clock.advanceAndDeliver(120);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(clock.pending(), 0);
}

TEST_F(StatusFixture, TwoFailuresMakeOneErrorAndAThirdIsReportedWhenNotReadAgain) {
    fail(pulls, "bad credentials");
    clock.advanceAndDeliver(10);
    fail(pulls, "still bad");
    // The second failure reports at once, without waiting for the deadline, and ends the hold. The
    // third therefore starts a hold of its own instead of joining the first two.
    EXPECT_EQ(messages(), Messages{pulls + ": bad credentials; then again: still bad"});
    EXPECT_FALSE(status.isHolding(pulls));

    fail(pulls, "third");
    // The hold lasts 90 seconds: nothing at 89, the report at exactly 90.
    clock.advanceAndDeliver(89);
    EXPECT_EQ(log.entries().size(), 1u);
    clock.advanceAndDeliver(1);
    EXPECT_EQ(messages(), (Messages{pulls + ": bad credentials; then again: still bad",
                                    pulls + ": third (not read again since)"}));
    EXPECT_TRUE(log.entries().back().isError);
    EXPECT_FALSE(status.isHolding(pulls));
}

TEST_F(StatusFixture, OperationsAreHeldAndReportedIndependently) {
    fail("Pull requests for a", "one");
    clock.advanceAndDeliver(30);
    fail("Pull requests for b", "two");
    // Time is now 90: the deadline for a, held since 0, is reached, while b, held since 30, has
    // until 120. The success drops b, and moving on to 150 must add nothing.
    clock.advanceAndDeliver(60);
    EXPECT_EQ(messages(), Messages{"Pull requests for a: one (not read again since)"});
    status.recordSuccess("Pull requests for b");
    clock.advanceAndDeliver(60);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(StatusFixture, ADeadlineWhoseMomentPassedStillReportsWhatIsHeldOnce) {
    fail(pulls, "first");
    clock.advance(90); // the deadline's moment passed; its call has not arrived yet
    fail(pulls, "second");
    // The late deadline call arrives after the pair was already reported and must not log it
    // again.
    clock.deliver();
    EXPECT_EQ(messages(), Messages{pulls + ": first; then again: second"});

    fail(pulls, "third");
    clock.advance(90);
    // A success still wins over a deadline that has passed but was not delivered, so "third" never
    // appears.
    status.recordSuccess(pulls);
    clock.deliver();
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(StatusFixture, AnOutageIsAnnouncedOnceAndItsEndWithTheTimeItLasted) {
    struct Case {
        double seconds;
        std::string after;
    };
    // Minutes are rounded down, so 119 seconds is still "a minute" and 179 is "2 minutes". Longer
    // times stay in minutes, with no switch to hours: 3600 gives "60 minutes".
    const std::vector<Case> cases{{59, "less than a minute"}, {60, "a minute"},   {119, "a minute"},
                                  {120, "2 minutes"},         {179, "2 minutes"}, {3600, "60 minutes"}};
    for (const auto& test : cases) {
        ErrorLog caseLog;
        ServiceStatus caseStatus(caseLog,
                                 ServiceStatus::Clock{[this] { return clock.current(); }, clock.scheduler()});
        auto start = clock.now;
        for (int n = 0; n < 3; ++n) {
            // Three failures a second apart give one announcement, and the unavailability is dated
            // from the first of them.
            caseStatus.record(std::runtime_error("HTTP 502: Bad Gateway"), "Pull requests for x", 90);
            clock.advance(1);
        }
        ASSERT_EQ(caseLog.entries().size(), 1u);
        EXPECT_EQ(caseLog.entries()[0].message, outage + "HTTP 502: Bad Gateway)");
        EXPECT_TRUE(caseStatus.isUnavailable());
        EXPECT_EQ(caseStatus.unavailableSince(), start);
        EXPECT_FALSE(caseStatus.isHolding("Pull requests for x"));

        // Sets the time from the first failure, not from the last, since that is where the
        // reported duration starts.
        clock.now = start.adding(test.seconds);
        caseStatus.recordSuccess("Pull requests for x");
        ASSERT_EQ(caseLog.entries().size(), 2u);
        EXPECT_EQ(caseLog.entries()[1].message,
                  "GitHub is answering again after " + test.after + "; pull request state is refreshing.");
        EXPECT_FALSE(caseLog.entries()[1].isError);
        EXPECT_FALSE(caseStatus.isUnavailable());
        EXPECT_EQ(caseStatus.unavailableSince(), std::nullopt);
    }
}

TEST_F(StatusFixture, ASuccessWhileAvailableAddsNothing) {
    int changes = 0;
    QObject::connect(&status, &ServiceStatus::changed, [&] { ++changes; });
    status.recordSuccess(pulls);
    status.networkChanged(true); // already online
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(StatusFixture, TheNetworkGoingAndComingBackIsRecordedOnlyInThePerformanceLog) {
    corvanta::testing::PerformanceLogCapture performance;
    auto start = clock.now;
    // An unresolved host counts as an outage, so it is announced at once and its time is kept when
    // the network goes 200 seconds later.
    fail(pulls, "Could not resolve host: api.github.com");
    clock.advance(200);
    status.networkChanged(false);
    EXPECT_FALSE(status.hasNetwork());
    EXPECT_EQ(status.unavailableSince(), start);

    // While unavailable, a failure is not held whatever its text says.
    fail("Pull requests for b", "anything at all");
    EXPECT_FALSE(status.isHolding("Pull requests for b"));

    // 200 plus 100 seconds since the first failure make the "5 minutes" in the note; the network
    // itself was gone for only 100.
    clock.advance(100);
    status.networkChanged(true);
    EXPECT_FALSE(status.isUnavailable());
    EXPECT_EQ(status.unavailableSince(), std::nullopt);
    EXPECT_EQ(log.entries().size(), 1u); // the outage's announcement only
    auto lines = performance.messages();
    EXPECT_NE(lines.find("\tnote\tNo network route; pull request state is as last fetched"),
              std::string::npos);
    EXPECT_NE(lines.find("\tnote\tThe network is back after 5 minutes; refreshing pull request state"),
              std::string::npos)
        << lines;
}

TEST_F(StatusFixture, TheNetworkGoingAwayStartsAnUnavailabilityOfItsOwn) {
    status.networkChanged(false);
    EXPECT_TRUE(status.isUnavailable());
    // With no outage before it, the unavailability starts at the moment the network went.
    EXPECT_EQ(status.unavailableSince(), clock.now);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(StatusFixture, TheSystemsOwnOfflineRefusalIsIgnored) {
    // Recognised by its type, this error is neither held nor taken as a sign of an outage.
    status.record(OfflineError("gh pr"), pulls, ServiceStatus::holdSeconds);
    EXPECT_FALSE(status.isHolding(pulls));
    EXPECT_FALSE(status.isUnavailable());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(StatusFixture, HeldFailuresSurviveNetworkChanges) {
    // This text does not mark an outage, so the failure is held. Losing and regaining the network
    // neither reports nor drops it, and the deadline still falls 90 seconds after it.
    fail(pulls, "odd answer");
    status.networkChanged(false);
    status.networkChanged(true);
    EXPECT_TRUE(status.isHolding(pulls));
    clock.advanceAndDeliver(90);
    EXPECT_EQ(messages(), Messages{pulls + ": odd answer (not read again since)"});
}
