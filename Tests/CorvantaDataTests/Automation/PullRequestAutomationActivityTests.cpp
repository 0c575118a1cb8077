/*
 * Tests how recordActivity turns the difference between two versions of an automation record into
 * log lines. The caller keeps a copy of the earlier version, changes the record, and passes the
 * copy, or nullptr for a new record, with the current time. Depending on what changed, lines for
 * start or stop, triggers, bot requests, pending text and results are appended, many with a stage
 * and round prefix. The log is capped, its entries are stored in the form they read back, and a
 * start also clears the old loop result.
 */
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

using Kind = AutofixAttempt::Kind;
using Change = std::function<void(PullRequestAutomation&)>;

// The fraction is there so that the tests can see it being dropped when an entry is stored.
const Date clock = Date::fromUtc(2026, 4, 5, 6, 7, 8).adding(0.625);

PullRequestAutomation newRecord() {
    return PullRequestAutomation("/repos/app", 7, "https://github.com/o/app/pull/7");
}

// The head has 20 characters, so the shortening to eight in trigger lines, 01234567, can be seen.
AutofixAttempt attemptOf(std::string id, std::set<Kind> sources) {
    AutofixAttempt attempt;
    attempt.id = std::move(id);
    attempt.sources = std::move(sources);
    attempt.head = "0123456789abcdef0123";
    attempt.remoteHead = attempt.head;
    attempt.branch = "b";
    attempt.worktreePath = "/w";
    attempt.sessionName = "s";
    attempt.paneID = "%1";
    return attempt;
}

// An absent log and an empty one both give an empty list, so tests that care about the difference
// look at activityLog itself.
std::vector<std::string> messages(const PullRequestAutomation& record) {
    std::vector<std::string> result;
    if (record.activityLog)
        for (const auto& entry : *record.activityLog)
            result.push_back(entry.message);
    return result;
}

// The usual starting point: a loop already running in the GitHub stage with a pending text, so
// that a case adds lines only for what it changes.
void running(PullRequestAutomation& r) {
    r.isAutomatic = true;
    r.autofixCI = true;
    r.pending = "Waiting for CI";
}

TEST(PullRequestAutomationActivity, LinesForEachKindOfChange) {
    Date asked = Date::fromUtc(2026, 4, 5);
    // Each row gives the earlier version, one change to it and the exact lines expected, in order.
    // A line too many fails as much as a missing one.
    struct Case {
        const char* name;
        std::optional<Change> previous; // none: the record is new
        Change change;                  // applied to a copy of the previous version
        std::vector<std::string> expected;
    } cases[] = {
        {"unchanged running record", Change(running), [](auto&) {}, {}},
        {"quiet record ignores the push switch",
         Change([](auto&) {}),
         [](auto& r) { r.pushAutomatically = true; },
         {}},
        {"start in the local stage",
         Change([](auto& r) { r.autofixLocalReviews = true; }),
         [](auto& r) { r.startLoop(); },
         {"Existing work · Started local feedback loop", "Existing work · Starting feedback loop"}},
        {"start in the GitHub stage",
         Change([](auto& r) { r.autofixCI = true; }),
         [](auto& r) {
             // Sets the fields directly instead of calling startLoop(), which shows that the start
             // line comes from isAutomatic going from false to true and not from a particular
             // call.
             r.isAutomatic = true;
             r.pending = "Starting";
         },
         {"GitHub round 1/1 · Started GitHub feedback loop", "GitHub round 1/1 · Starting"}},
        {"new automatic record",
         std::nullopt,
         [](auto& r) { r.isAutomatic = true; },
         {"GitHub round 1/1 · Started GitHub feedback loop"}},
        {"pending changes while running",
         Change(running),
         [](auto& r) { r.pending = "Sending round"; },
         {"GitHub round 1/1 · Sending round"}},
        {"pending emptied", Change(running), [](auto& r) { r.pending = ""; }, {}},
        {"stopping a running loop",
         Change(running),
         [](auto& r) { r.stopLoop(); },
         {"Stopped feedback loop"}},
        {"loop finishes with a result",
         Change(running),
         [](auto& r) {
             // The loop line comes before the result text, and neither has a round prefix once
             // isAutomatic is off.
             r.isAutomatic = false;
             r.pending = "";
             r.loopResult = FeedbackLoopResult::finished;
             r.lastResult = "No feedback left";
         },
         {"Finished feedback loop", "No feedback left"}},
        {"new record with a result",
         std::nullopt,
         [](auto& r) { r.loopResult = FeedbackLoopResult::failed; },
         {"Failed feedback loop"}},
        {"new record with automatic pushing and a note",
         std::nullopt,
         [](auto& r) {
             // With no earlier version the enabled switch counts as a change. In the quiet record
             // above, which has an earlier version and no loop, the same switch gives no line.
             r.pushAutomatically = true;
             r.lastResult = "Collected";
         },
         {"Automatic pushing enabled", "Collected"}},
        {"push switch off while running",
         Change([](auto& r) {
             // The loop has to be running in the earlier version for turning the switch off to be
             // worth a line.
             running(r);
             r.pushAutomatically = true;
         }),
         [](auto& r) { r.pushAutomatically = false; },
         {"GitHub round 1/1 · Automatic pushing disabled"}},
        {"trigger names only known kinds",
         Change(running),
         [](auto& r) {
             // unavailable has no label and is left out of the trigger. The event is needed too: a
             // new attempt without new events is a case of its own and gives no line.
             r.attempt = attemptOf("A", {Kind::checks, Kind::unavailable});
             r.handledEvents = {"run:1"};
         },
         {"GitHub round 1/1 · Trigger: Required CI · head 01234567"}},
        {"trigger labels sorted",
         Change(running),
         [](auto& r) {
             // The sources are a std::set ordered by enumerator, but the labels appear in
             // alphabetical order. With a local review and its event the prefix changes from
             // GitHub round to Local round.
             r.attempt =
                 attemptOf("A", {Kind::checks, Kind::localReview, Kind::codeRabbit, Kind::githubReview});
             r.handledEvents = {"local:1"};
         },
         {"Local round 1/1 · Trigger: CodeRabbit + GitHub quality/security + Local AI review + Required CI · "
          "head "
          "01234567"}},
        {"short head kept whole",
         Change(running),
         [](auto& r) {
             // A head shorter than eight characters is used as it is, without padding.
             r.attempt = attemptOf("A", {Kind::reviews});
             r.attempt->head = "abc";
             r.handledEvents = {"review:1"};
         },
         {"GitHub round 1/1 · Trigger: Private reviewers · head abc"}},
        {"new attempt without new events",
         Change(running),
         [](auto& r) { r.attempt = attemptOf("A", {Kind::checks}); },
         {}},
        {"commit request gives no trigger",
         Change(running),
         [](auto& r) {
             // Attempt and event are both new here, yet commitRequestedHead marks this as a
             // request to commit, which must not be logged as another trigger.
             r.attempt = attemptOf("A", {Kind::checks});
             r.attempt->commitRequestedHead = "h";
             r.handledEvents = {"commit:h"};
         },
         {}},
        {"same attempt, more events",
         Change([](auto& r) {
             // The attempt exists in both versions, so the added event alone does not count as a
             // new trigger.
             running(r);
             r.attempt = attemptOf("A", {Kind::checks});
         }),
         [](auto& r) { r.handledEvents = {"x"}; },
         {}},
        {"another attempt with new events",
         Change([](auto& r) {
             // The counterpart to the case before: the identifier changes from A to B and the
             // events change as well, so a trigger is written even though an attempt was there
             // already.
             running(r);
             r.attempt = attemptOf("A", {Kind::checks});
         }),
         [](auto& r) {
             r.attempt = attemptOf("B", {Kind::existingWork});
             r.handledEvents = {"existing-work:r"};
         },
         {"GitHub round 1/1 · Trigger: Existing local work · head 01234567"}},
        {"undated bot request",
         Change(running),
         [](auto& r) {
             // A request without a date gives no line; the next case shows that the line comes as
             // soon as the date is set.
             r.botRequests = std::map<ReviewBot, BotReviewRequest>{
                 {ReviewBot::copilot, {"h", std::nullopt, std::nullopt}}};
         },
         {}},
        {"bot request gains its date",
         Change([](auto& r) {
             running(r);
             r.botRequests = std::map<ReviewBot, BotReviewRequest>{
                 {ReviewBot::codeRabbit, {"h", std::nullopt, std::nullopt}}};
         }),
         [asked](auto& r) { r.botRequests->at(ReviewBot::codeRabbit).date = asked; },
         {"GitHub round 1/1 · Requesting CodeRabbit review"}},
        {"historical Copilot request is not compared",
         Change([asked](auto& r) {
             // The older pair of fields holds the same head and date as the new entry. The line is
             // still written, so just botRequests is compared between the versions.
             running(r);
             r.copilotHead = "h";
             r.copilotRequestedAt = asked;
         }),
         [asked](auto& r) {
             r.botRequests =
                 std::map<ReviewBot, BotReviewRequest>{{ReviewBot::copilot, {"h", asked, std::nullopt}}};
         },
         {"GitHub round 1/1 · Requesting Copilot review"}},
        {"unchanged bot request",
         Change([asked](auto& r) {
             // Both versions hold the same dated request, so a repeated call does not log it
             // again.
             running(r);
             r.botRequests =
                 std::map<ReviewBot, BotReviewRequest>{{ReviewBot::copilot, {"h", asked, std::nullopt}}};
         }),
         [](auto&) {},
         {}},
        {"stopped loop with a push to confirm notes results",
         Change([](auto& r) {
             // The loop is not running, but with a pushed commit and a stopped result a new
             // lastResult is still logged, where a quiet record would stay silent.
             r.pushedCommit = "p";
             r.loopResult = FeedbackLoopResult::stopped;
         }),
         [](auto& r) { r.lastResult = "Pushed p"; },
         {"Pushed p"}},
        {"retry asked on a stopped loop",
         Change([](auto& r) {
             // The earlier version holds a failed push for retryPush() to act on, and the
             // preparing line appears although the loop had been stopped.
             r.loopResult = FeedbackLoopResult::stopped;
             r.failedPush = FailedAutofixPush::made("refused", attemptOf("F", {Kind::checks}), "c");
         }),
         [](auto& r) { r.retryPush(); },
         {"GitHub round 1/1 · Preparing to retry the push through Corvanta"}},
    };
    for (auto& c : cases) {
        auto previous = newRecord();
        if (c.previous)
            (*c.previous)(previous);
        // The copy includes the log, so the two versions differ only by what the change does.
        auto record = previous;
        c.change(record);
        // Counted after the change and before the call, so only lines added by recordActivity are
        // compared with the expected ones.
        auto before = messages(record);
        record.recordActivity(c.previous ? &previous : nullptr, clock);
        auto after = messages(record);
        // Has to stop the test at once: with a shorter log the iterator below would start beyond
        // the end.
        ASSERT_GE(after.size(), before.size()) << c.name;
        std::vector<std::string> added(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                       after.end());
        EXPECT_EQ(added, c.expected) << c.name;
        // messages cannot tell an absent log from an empty one, so cases without lines also
        // require the log to be the same as before.
        if (c.expected.empty()) {
            EXPECT_EQ(record.activityLog, previous.activityLog) << c.name;
        }
    }
}

TEST(PullRequestAutomationActivity, StartClearsTheLastResultOfTheLoop) {
    auto previous = newRecord();
    previous.loopResult = FeedbackLoopResult::finished;
    auto record = previous;
    // Set directly and not through startLoop(), so the clearing of loopResult can only come from
    // recordActivity, which thus changes more than the log.
    record.isAutomatic = true;
    record.recordActivity(&previous, clock);
    EXPECT_EQ(record.loopResult, std::nullopt);
    EXPECT_EQ(messages(record), std::vector<std::string>{"GitHub round 1/1 · Started GitHub feedback loop"});
}

TEST(PullRequestAutomationActivity, EntriesAreStoredInTheFormTheyReadBack) {
    auto previous = newRecord();
    previous.isAutomatic = true;
    auto record = previous;
    // The lone byte FF is not valid UTF-8; in the entry it has to become U+FFFD, or the entry
    // would not equal its stored copy.
    record.pending = "agent said \xff";
    record.recordActivity(&previous, clock);
    ASSERT_TRUE(record.activityLog);
    ASSERT_EQ(record.activityLog->size(), 1u);
    const auto& entry = record.activityLog->front();
    EXPECT_TRUE(isUuid(entry.id));
    // The 0.625 seconds of the clock are gone from the entry.
    EXPECT_EQ(entry.date, Date::fromUtc(2026, 4, 5, 6, 7, 8));
    EXPECT_EQ(entry.message, "GitHub round 1/1 · agent said \xEF\xBF\xBD");
    // The loop notices changes by comparing the stored record with the one in memory.
    record.pending = "agent said \xEF\xBF\xBD";
    // Compares the whole record, which is why pending was given valid text first; what remains
    // under test is the new entry.
    EXPECT_EQ(pullRequestAutomationFromJson(json::parse(json::dump(toJson(record)))), record);
}

TEST(PullRequestAutomationActivity, NoLineLeavesAnAbsentLogAbsent) {
    auto record = newRecord();
    // Set before the copy is made, so both versions are equal and no line is due. The log must
    // then stay absent and not become an empty list, which would make the record look changed.
    record.pending = "Collecting";
    auto previous = record;
    record.recordActivity(&previous, clock);
    EXPECT_EQ(record.activityLog, std::nullopt);
}

TEST(PullRequestAutomationActivity, KeepsTheNewestHundredEntries) {
    auto previous = newRecord();
    previous.isAutomatic = true;
    // The optional needs a list before the loop can append to it.
    previous.activityLog = std::vector<FeedbackActivity>{};
    for (int i = 1; i <= 100; ++i)
        previous.activityLog->push_back(FeedbackActivity::made("entry " + std::to_string(i), clock));
    auto record = previous;
    // Two changes give two lines, 102 in all, so the two oldest entries are dropped and entry 3
    // comes first. Index 97 then holds entry 100, and the new lines take the last two places,
    // pending before result.
    record.pending = "entry 101";
    record.lastResult = "entry 102";
    record.recordActivity(&previous, clock);
    auto lines = messages(record);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front(), "entry 3");
    EXPECT_EQ(lines[97], "entry 100");
    EXPECT_EQ(lines[98], "GitHub round 1/1 · entry 101");
    EXPECT_EQ(lines.back(), "GitHub round 1/1 · entry 102");
}

TEST(PullRequestAutomationActivity, StoppingKeepsOnlyTheStopLine) {
    auto previous = newRecord();
    previous.autofixCI = true;
    auto record = previous;
    record.startLoop();
    record.recordActivity(&previous, clock);
    EXPECT_EQ(messages(record).size(), 2u);

    // The copy has to be renewed between the calls; against the first version the stop would not
    // be seen as the end of a running loop.
    previous = record;
    record.stopLoop();
    record.recordActivity(&previous, clock);
    // The two start lines are gone, so a stop clears the log of the loop before adding its own
    // line.
    EXPECT_EQ(messages(record), std::vector<std::string>{"Stopped feedback loop"});
}

} // namespace
