/*
 * Follows a fix round from a gathered candidate to the prompt reaching the agent. send compares
 * the candidate with fresh answers from the driver, has the round admitted into the stored record
 * and then delivers the prompt; claim is that admission step, and it is also tested directly,
 * including from racing threads. The attempt is stored before delivery, so a delivery that fails
 * still blocks a repeat. Tests store the record and script the driver first, then compare the
 * stored record and the logged deliver calls with what they expect.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Send.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using Kind = AutofixAttempt::Kind;

namespace {

// The first two texts mark successive steps: admission leaves the queued text in pending, and a
// confirmed delivery replaces it with the sent text. A record still showing the queued text after
// send therefore had no confirmed delivery. The escape is a typographic apostrophe and must match
// the stored text exactly.
const std::string queued = "Fix-and-commit prompt queued; waiting for the agent\u2019s result";
const std::string sent = "Fix-and-commit prompt sent; follow progress in the agent pane";
const std::string changed = "Waiting: head, permissions or feedback changed";

// A different last comment id stands for feedback that changed after gathering: c1 gives the event
// "comment:c1", c2 would give "comment:c2".
std::vector<ReviewThread> conversation(std::string lastComment = "c1") {
    return {ReviewThread::make("T-P1", "src/a.cpp", 12, false,
                               {ReviewThreadComment::make("alice", "Rename this", lastComment, "User")},
                               "P1")};
}

// No round has started and no event is handled yet. The round limit stays as the rig sets it, and
// a single started round is enough to reach it, as the "round limit reached" row of the claim
// table shows.
PullRequestAutomation sendReviewsRecord() {
    auto record = Rig::record();
    record.autofixReviews = true;
    return record;
}

// The rig with GitHub answering one open private-review conversation at h1.
void answerOpenConversation(Rig& rig) {
    // These are standing answers; a test can queue single answers with then, which are used up
    // before them.
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.threads.always(conversation());
    rig.fake.script.writers.always({"alice"});
    rig.fake.script.prepare.always("Fix these conversations");
}

// Gathers with a rig of its own, so the reads made here neither use up answers queued in the
// calling test's rig nor show up in its call log. The result is dereferenced unchecked, so the
// record passed in must select private reviews.
AutofixCandidate openCandidate(const PullRequestAutomation& record) {
    Rig rig;
    answerOpenConversation(rig);
    return *candidate(record.stageSelection(), Rig::summary("h1"), "h1", false, rig.fake.driver());
}

// Every call makes a new id, while branch, pane and, by default, worktree stay the same. Two
// attempts built without a path therefore compete for one worktree even when they belong to
// different records.
AutofixAttempt attemptFor(std::set<Kind> sources, std::string worktreePath = Rig::worktreePath) {
    AutofixAttempt attempt;
    attempt.id = makeUuid();
    attempt.sources = std::move(sources);
    attempt.head = attempt.remoteHead = "h1";
    attempt.branch = Rig::branch;
    attempt.worktreePath = std::move(worktreePath);
    attempt.sessionName = "corvanta--app--fix-login--claude";
    attempt.paneID = "%3";
    return attempt;
}

} // namespace

TEST(SendRound, DeliversOnceAndRecordsTheAttempt) {
    Rig rig;
    auto record = sendReviewsRecord();
    rig.put(record);
    answerOpenConversation(rig);
    auto found = openCandidate(record);

    send(found, Rig::summary("h1"), "h1", Rig::target(), rig.context(), false);
    auto stored = *rig.stored();
    ASSERT_TRUE(stored.attempt);
    const auto& attempt = *stored.attempt;
    EXPECT_TRUE(isUuid(attempt.id));
    // The usual text form of a UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(attempt.id.size(), 36u);
    EXPECT_EQ(attempt.sources, (std::set<Kind>{Kind::reviews}));
    EXPECT_EQ(attempt.head, "h1");
    EXPECT_EQ(attempt.remoteHead, "h1");
    EXPECT_EQ(attempt.branch, Rig::branch);
    EXPECT_EQ(attempt.worktreePath, Rig::worktreePath);
    EXPECT_EQ(attempt.paneID, "%3");
    // The key is P1, the last argument given to ReviewThread::make, and not T-P1. The value ties
    // the thread to head h1 and its last comment c1, the state in which it was handed over.
    EXPECT_EQ(attempt.threads.at("P1"), (PendingThreadResolution{"h1", "c1", false}));
    EXPECT_EQ(attempt.commitRequestedHead, std::nullopt);
    EXPECT_EQ(stored.roundsStarted, 1);
    EXPECT_TRUE(stored.handledEvents.contains("comment:c1"));
    EXPECT_EQ(stored.pending, sent);
    // Comparing the whole call list proves two things at once: there was one delivery, and it
    // carried the id of the very attempt that was stored.
    EXPECT_EQ(rig.fake.calls("deliver"),
              (ScriptedAutofixDriver::Calls{{attempt.id, "Fix these conversations"}}));
}

// Any change found by the fresh re-check ends the round before it exists.
TEST(SendRound, FreshRecheckTable) {
    auto moved = Rig::summary("h2");
    auto closed = Rig::summary("h1", "CLOSED");
    auto merged = Rig::summary("h1", "MERGED");
    auto otherBranch = Rig::summary("h1");
    otherBranch.headBranch = "other";
    auto otherPull = Rig::summary("h1");
    otherPull.url = "https://github.com/acme/app/pull/8";
    // pane has a default but is followed by pending, so each row still has to spell it out to
    // reach the expected text.
    struct Case {
        const char* name;
        std::vector<std::optional<PullRequestSummary>> reads; // the fresh summaries, then h1 for good
        std::vector<ReviewThread> freshThreads;
        bool pane = true;
        std::string pending;
    };
    // The candidate is always gathered at h1 with comment c1, and each row breaks one thing after
    // that. In the last row the first fresh read still says h1 and the second says h2, so a single
    // check at the start would not be enough.
    const std::vector<Case> cases = {
        {"head moved since gathering", {moved}, conversation(), true, changed},
        {"pull request closed", {closed}, conversation(), true, changed},
        {"pull request merged", {merged}, conversation(), true, changed},
        {"no summary", {std::nullopt}, conversation(), true, changed},
        {"branch switched", {otherBranch}, conversation(), true, changed},
        {"the branch belongs to another pull request", {otherPull}, conversation(), true, changed},
        {"feedback changed", {}, conversation("c2"), true, changed},
        {"session without pane", {}, conversation(), false, changed},
        {"head moved during the re-check", {Rig::summary("h1"), moved}, conversation(), true, changed},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = sendReviewsRecord();
        rig.put(record);
        auto found = openCandidate(record);
        answerOpenConversation(rig);
        // Queued reads come before the standing h1. For {moved} the first read gives h2 and later
        // ones h1 again, yet the round must still end: one differing read is enough.
        for (const auto& read : row.reads)
            rig.fake.script.summary.then(read);
        // Replaces the standing thread answer set just above, so that the "feedback changed" row
        // sees c2 where the candidate was built from c1.
        rig.fake.script.threads.always(row.freshThreads);
        auto target = Rig::target();
        if (!row.pane)
            target.session.paneID = std::nullopt;

        send(found, Rig::summary("h1"), "h1", target, rig.context(), false);
        auto stored = *rig.stored();
        EXPECT_FALSE(stored.attempt);
        EXPECT_EQ(stored.pending, row.pending);
        // A round given up in the re-check must not use up the limit, or a moving head could
        // exhaust it without a single prompt.
        EXPECT_EQ(stored.roundsStarted, 0);
        EXPECT_TRUE(rig.fake.calls("deliver").empty());
    }
}

TEST(SendRound, AgentNotReadyLeavesItsReason) {
    Rig rig;
    auto record = sendReviewsRecord();
    rig.put(record);
    auto found = openCandidate(record);
    answerOpenConversation(rig);
    // The driver's reason is shown to the user word for word in pending. It is found before
    // admission, so no attempt is stored and a later pass can try again.
    rig.fake.script.waitReason.always("Waiting for you to answer the agent");
    send(found, Rig::summary("h1"), "h1", Rig::target(), rig.context(), false);
    EXPECT_FALSE(rig.stored()->attempt);
    EXPECT_EQ(rig.stored()->pending, "Waiting for you to answer the agent");
}

// A failed delivery is recorded and never repeated, whatever passes follow.
TEST(SendRound, FailedDeliveryIsNeverRepeated) {
    Rig rig;
    auto record = sendReviewsRecord();
    rig.put(record);
    auto found = openCandidate(record);
    answerOpenConversation(rig);
    // Even a clear error does not prove that nothing reached the agent, so it is treated as
    // unconfirmed rather than as a reason to retry.
    rig.fake.script.deliver.thenFail("quolt: pane %3 not found");

    send(found, Rig::summary("h1"), "h1", Rig::target(), rig.context(), false);
    auto stored = *rig.stored();
    // The attempt stays although delivery failed; it is what keeps the passes below from starting
    // another round.
    ASSERT_TRUE(stored.attempt);
    EXPECT_EQ(stored.pending, queued);
    EXPECT_EQ(stored.lastResult, "Delivery unconfirmed; it will not be repeated. quolt: pane %3 not found");

    for (int pass = 0; pass < 3; ++pass)
        send(found, Rig::summary("h1"), "h1", Rig::target(), rig.context(), false);
    // The log includes the failed call, so a count of 1 means that none of the three later passes
    // tried to deliver.
    EXPECT_EQ(rig.fake.calls("deliver").size(), 1u);
    EXPECT_EQ(rig.stored()->attempt, stored.attempt);
    EXPECT_EQ(rig.stored()->roundsStarted, 1);
}

// Each condition of the admission, refused on its own; a refusal leaves the record as it was.
TEST(ClaimRound, Table) {
    // stored edits the record before the claim, attempt edits what is being claimed, and others
    // touches the rest of the metadata. The last has an empty default so that most rows can leave
    // it out.
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation& stored)> stored;
        std::function<void(AutofixAttempt&)> attempt;
        std::set<std::string> events;
        bool admitted;
        std::function<void(AppMetadata&)> others = {};
    };
    auto nothing = [](auto&) {};
    // An ordinary round needs events that were not handed over before, whereas a commit-only round
    // needs the opposite: with c0 handled, a claim for c1 is refused, and with c1 handled it is
    // admitted. That follows from its purpose, which is to commit fixes for feedback the agent
    // already has.
    const std::vector<Case> cases = {
        {"admitted", nothing, nothing, {"comment:c1"}, true},
        {"a round in flight",
         [](auto& r) { r.attempt = attemptFor({Kind::reviews}); },
         nothing,
         {"comment:c1"},
         false},
        {"event handed over before",
         [](auto& r) { r.handledEvents = {"comment:c1"}; },
         nothing,
         {"comment:c1"},
         false},
        {"commit-only covering other feedback",
         [](auto& r) { r.handledEvents = {"comment:c0"}; },
         [](auto& a) { a.commitRequestedHead = "h1"; },
         {"comment:c1"},
         false},
        {"commit-only covering this feedback",
         [](auto& r) { r.handledEvents = {"comment:c1"}; },
         [](auto& a) { a.commitRequestedHead = "h1"; },
         {"comment:c1"},
         true},
        {"commit requested at this head before",
         [](auto& r) { r.handledEvents = {"commit:h1"}; },
         [](auto& a) { a.commitRequestedHead = "h1"; },
         {"comment:c1", "commit:h1"},
         false},
        {"only some of the selected kinds have feedback",
         [](auto& r) { r.autofixCI = r.autofixCopilot = true; },
         nothing,
         {"comment:c1"},
         true},
        {"round limit reached", [](auto& r) { r.roundsStarted = 1; }, nothing, {"comment:c1"}, false},
        {"loop stopped", [](auto& r) { r.isAutomatic = false; }, nothing, {"comment:c1"}, false},
        {"a kind from another version",
         nothing,
         [](auto& a) {
             // One unknown kind spoils the whole attempt, even next to a kind that is selected.
             a.sources = {Kind::reviews, Kind::unavailable};
         },
         {"comment:c1"},
         false},
        {"a kind of the stage not yet begun",
         [](auto& r) {
             // Local reviews are selected along with CI, so a round made of CI feedback alone
             // comes too early and is refused although its kind is selected.
             r.autofixCI = true;
             r.autofixLocalReviews = true;
         },
         [](auto& a) { a.sources = {Kind::checks}; },
         {"run:1"},
         false},
        {"another record's round in this worktree",
         nothing,
         nothing,
         {"comment:c1"},
         false,
         [](AppMetadata& metadata) {
             // The other record differs in pull request and kind of feedback. What collides is the
             // worktree, which attemptFor fills with the same default path: two agents' rounds
             // must not work in one checkout.
             PullRequestAutomation other("/work/acme/app", 8, "https://github.com/acme/app/pull/8");
             other.attempt = attemptFor({Kind::checks});
             metadata.pullRequestAutomation[other.url] = other;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // The same value is stored and later passed to claim as the basis, so the two agree and a
        // refusal must come from the condition the row sets up. A basis that no longer matches is
        // covered by ChangedBasisTable.
        auto current = sendReviewsRecord();
        row.stored(current);
        rig.put(current);
        if (row.others)
            rig.store.updatePersisting(row.others);
        auto attempt = attemptFor({Kind::reviews});
        row.attempt(attempt);
        // Taken after all the row's edits, so the comparison below catches any trace a refused
        // claim leaves, including in pending.
        auto before = *rig.stored();

        EXPECT_EQ(claim(attempt, row.events, current, rig.context()), row.admitted);
        auto after = *rig.stored();
        if (!row.admitted) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(after.attempt, attempt);
        EXPECT_TRUE(after.lastResult.empty());
        // A commit-only attempt is checked for its own marker "commit:h1", because its comment
        // event had to be handled before the claim. For an ordinary attempt the events passed in
        // must all have been added.
        for (const auto& event :
             attempt.commitRequestedHead ? std::set<std::string>{"commit:h1"} : row.events)
            EXPECT_TRUE(after.handledEvents.contains(event));
        EXPECT_EQ(after.pending,
                  attempt.commitRequestedHead ? "Asking the agent to commit existing fixes" : queued);
    }
}

// What the round was computed from must still hold: the user's change since the reading wins.
TEST(ClaimRound, ChangedBasisTable) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> change;
    };
    const std::vector<Case> cases = {
        {"CI switched on", [](auto& r) { r.autofixCI = true; }},
        {"bot request recorded",
         [](auto& r) {
             // A recorded bot request counts as part of the basis just like the settings a user
             // can switch.
             r.botRequests = std::map<ReviewBot, BotReviewRequest>{{ReviewBot::copilot, {"h1", {}, {}}}};
         }},
        {"another bot chosen", [](auto& r) { r.preferredReviewBot = ReviewBot::codeRabbit; }},
        {"existing work being prepared", [](auto& r) { r.preparingExistingWork = true; }},
        {"a local collection appeared",
         [](auto& r) { r.collection = LocalFeedbackCollection{"C1", "rev1", "claude", false, {}, {}}; }},
        {"another reviewer", [](auto& r) { r.reviewer = AgentKind::codexCLI; }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // settings plays the reading the round was computed from, and current is what the store
        // holds by the time of the claim. Each row makes them differ in one respect.
        auto settings = sendReviewsRecord();
        auto current = settings;
        row.change(current);
        rig.put(current);
        auto before = *rig.stored();
        EXPECT_FALSE(claim(attemptFor({Kind::reviews}), {"comment:c1"}, settings, rig.context()));
        EXPECT_EQ(*rig.stored(), before);
    }
}

// Many threads and two coordinators (their own store values on one file) race for one record and
// for one worktree shared by two records: one attempt per record and per worktree, ever.
TEST(ClaimRound, RacingClaimsAdmitOneAttemptPerRecordAndWorktree) {
    Rig rig;
    auto first = sendReviewsRecord();
    auto second = PullRequestAutomation("/work/acme/app", 8, "https://github.com/acme/app/pull/8");
    second.isAutomatic = true;
    second.autofixReviews = true;
    rig.put(first);
    rig.put(second);

    // Even threads claim for the first record and odd ones for the second, four each, all with the
    // default worktree. One winner overall thus covers both rules: one attempt per record and one
    // per worktree.
    constexpr int threads = 8;
    // Holds all eight threads until the last has built its store, so that the claims overlap as
    // closely as possible.
    std::barrier start(threads);
    std::atomic<int> admitted{0};
    std::vector<std::thread> running;
    for (int index = 0; index < threads; ++index)
        running.emplace_back([&, index] {
            // A store value per thread on the same file means the exclusion has to work through
            // the file; a lock inside one shared object would not be enough.
            MetadataStore store(rig.store.file);
            const auto& record = index % 2 ? second : first;
            AutofixContext context{PullRequestAutomation::key(record.url), store, rig.fake.driver()};
            start.arrive_and_wait();
            // Each thread brings its own event, c0 to c7, so a loser is not refused merely because
            // its event was already handled.
            if (claim(attemptFor({Kind::reviews}), {"comment:c" + std::to_string(index)}, record, context))
                ++admitted;
        });
    // The threads use locals of this test by reference, so they must end before the results are
    // read and before those locals go away. Destroying a thread that is still joinable would also
    // terminate the program.
    for (auto& thread : running)
        thread.join();

    EXPECT_EQ(admitted.load(), 1);
    // Reads the file itself, since the winning claim was written through another store value than
    // the rig's.
    auto document = rig.store.loadFromDisk();
    int attempts = 0;
    for (const auto& [key, record] : document.pullRequestAutomation)
        attempts += record.attempt ? 1 : 0;
    EXPECT_EQ(attempts, 1);
}

// Two records whose rounds target different worktrees are each admitted once, even when raced.
TEST(ClaimRound, RacingClaimsOnSeparateWorktreesEachAdmitOnce) {
    Rig rig;
    auto first = sendReviewsRecord();
    auto second = PullRequestAutomation("/work/acme/app", 8, "https://github.com/acme/app/pull/8");
    second.isAutomatic = true;
    second.autofixReviews = true;
    rig.put(first);
    rig.put(second);
    constexpr int threads = 8;
    std::barrier start(threads);
    std::atomic<int> admitted{0};
    std::vector<std::thread> running;
    for (int index = 0; index < threads; ++index)
        running.emplace_back([&, index] {
            MetadataStore store(rig.store.file);
            const auto& record = index % 2 ? second : first;
            // Gives each record a worktree of its own, which removes the conflict across records
            // and leaves the one between the four threads of each record.
            auto worktree = index % 2 ? "/work/acme/app-other" : Rig::worktreePath;
            AutofixContext context{PullRequestAutomation::key(record.url), store, rig.fake.driver()};
            start.arrive_and_wait();
            if (claim(attemptFor({Kind::reviews}, worktree), {"comment:c" + std::to_string(index)}, record,
                      context))
                ++admitted;
        });
    for (auto& thread : running)
        thread.join();
    // One winner per record: the worktree rule must not hold back a round that works elsewhere.
    EXPECT_EQ(admitted.load(), 2);
}

// Existing work is re-checked with its own candidate and admitted while it is being prepared,
// without counting a round.
TEST(SendRound, ExistingWorkRound) {
    Rig rig;
    auto record = sendReviewsRecord();
    record.preparingExistingWork = true;
    rig.put(record);
    // The pull request is at h0 while the local head passed below is h1, so the work to finish
    // includes something not on GitHub yet.
    rig.fake.script.summary.always(Rig::summary("h0"));
    rig.fake.script.isDirty.always(true);
    rig.fake.script.revision.always("rev7");
    rig.fake.script.prepare.always("Finish the existing work");
    // Gathered with the rig's own driver, unlike openCandidate, because the scripted answers are
    // all standing ones and cannot be used up.
    auto found = existingCandidate(record, Rig::summary("h0"), "h1", Rig::target(), rig.fake.driver());
    ASSERT_TRUE(found);

    send(*found, Rig::summary("h0"), "h1", Rig::target(), rig.context(), false);
    auto stored = *rig.stored();
    ASSERT_TRUE(stored.attempt);
    EXPECT_EQ(stored.attempt->sources, (std::set<Kind>{Kind::existingWork}));
    EXPECT_EQ(stored.attempt->head, "h1");
    EXPECT_EQ(stored.attempt->remoteHead, "h0");
    // The event is built from the scripted revision, rev7, so the same state of existing work is
    // recognised if it turns up again.
    EXPECT_TRUE(stored.handledEvents.contains("existing-work:rev7"));
    // Finishing work that was already there leaves the whole round limit for feedback from GitHub.
    EXPECT_EQ(stored.roundsStarted, 0);
    EXPECT_EQ(rig.fake.calls("deliver").size(), 1u);
}

// In the local stage the review behind the candidate must still be the current, finished one.
TEST(SendRound, LocalStageNeedsTheSameFinishedCollection) {
    LocalReview review(AgentKind::claudeCode, "snap", "rev1",
                       {ReviewThread::make("F1", "src/a.cpp", 3, false,
                                           {ReviewThreadComment::make("Claude", "Off by one", "F1")})});
    review.runID = "RUN1";
    auto finished = LocalFeedbackCollection{"C1", "rev1", "claude", false, review, {}};
    // The two variants change one field each: another id means the review was run anew, and
    // isPending means it has not finished, even though the id still matches.
    auto replaced = finished;
    replaced.id = "C2";
    auto running = finished;
    running.isPending = true;
    struct Case {
        const char* name;
        std::optional<LocalFeedbackCollection> current;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"the same finished collection", finished, true},
        {"a newer collection", replaced, false},
        {"a collection still running", running, false},
        {"no collection", std::nullopt, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = Rig::record();
        record.autofixLocalReviews = true;
        // The record holds the finished collection in every row; what varies is the driver's
        // answer to collect. The check must therefore rely on the fresh answer and not on the
        // stored copy.
        record.collection = finished;
        rig.put(record);
        rig.fake.script.summary.always(Rig::summary("h0"));
        rig.fake.script.localReview.always(review);
        rig.fake.script.collect.always(row.current);
        auto found = candidate(record.stageSelection(), Rig::summary("h0"), "h1", false, rig.fake.driver());
        ASSERT_TRUE(found);
        auto before = *rig.stored();

        send(*found, Rig::summary("h0"), "h1", Rig::target(), rig.context(), false);
        EXPECT_EQ(rig.fake.calls("deliver").size(), row.sent ? 1u : 0u);
        if (!row.sent) {
            // A refusal here leaves the record wholly unchanged, pending included, whereas the
            // re-check rows above write their waiting text to it.
            EXPECT_EQ(*rig.stored(), before);
        } else {
            // Rounds of the local stage are read through localRoundsStarted, so this is where the
            // delivered prompt has to show up.
            EXPECT_EQ(rig.stored()->localRoundsStarted(), 1);
        }
    }
}
