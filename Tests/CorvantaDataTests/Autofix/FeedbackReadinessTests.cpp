/*
 * Checks the three decisions taken before feedback goes to the agent. feedbackReady tells whether
 * the selected sources have settled, and writes the pending text and bot requests to the store.
 * candidate merges what those sources hold into one set of events and one text, and
 * existingCandidate looks for open findings or unfinished work already in the worktree. The latter
 * two get the record and the driver directly and are judged by what they return. The tables also
 * compare the driver's operations, since what is not read matters as much as the result.
 */
#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Readiness.h"
#include "CorvantaData/Sessions/SessionServiceError.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Kind = AutofixAttempt::Kind;
using Ops = std::vector<std::string>;

namespace {

const Date readinessReviewedAt = Date::fromUtc(2026, 3, 4, 5, 6, 7);
const std::string readinessCopilotLogin = "copilot-pull-request-reviewer[bot]";
// A marker: a row that still shows it afterwards proves that the call wrote no pending text.
const std::string earlierNote = "Earlier note";

// Works on a copy, so the atHead summary shared by the rows keeps its own checks.
PullRequestSummary withChecks(PullRequestSummary summary, AutofixChecks checks) {
    summary.autofixChecks = std::move(checks);
    return summary;
}

// The review stays empty even for a finished collection, because feedbackReady's rows turn only on
// isPending and failure.
LocalFeedbackCollection collection(bool pending, std::optional<std::string> failure = std::nullopt) {
    return LocalFeedbackCollection{.id = "C1",
                                   .revision = "rev1",
                                   .configuration = "claude",
                                   .isPending = pending,
                                   .review = std::nullopt,
                                   .failure = std::move(failure)};
}

LocalReview openReview() {
    LocalReview review(AgentKind::claudeCode, "snap", "rev1",
                       {ReviewThread::make("F1", "src/a.cpp", 3, false,
                                           {ReviewThreadComment::make("Claude", "Off by one", "F1")})});
    // The candidate's event is built from the run ID: RUN1 becomes local:RUN1.
    review.runID = "RUN1";
    return review;
}

std::vector<ReviewThread> githubThreads() {
    // One thread by a person and one by the bot. Their comments c1 and c2 become the events
    // comment:c1 and comment:c2, so the events of a candidate show which of the two was taken.
    return {ReviewThread::make("T-P1", "src/a.cpp", 12, false,
                               {ReviewThreadComment::make("alice", "Rename this", "c1", "User")}, "P1"),
            ReviewThread::make("T-B1", "src/b.cpp", 4, false,
                               {ReviewThreadComment::make(readinessCopilotLogin, "Null check", "c2", "Bot")},
                               "B1")};
}

} // namespace

// feedbackReady over record switches × pull-request picture × review events.
TEST(FeedbackReady, Table) {
    using Rig = AutofixStoreRig;
    auto atHead = Rig::summary("h1");
    // The failed test still counts as complete: readiness asks whether CI has settled, not whether
    // it passed.
    auto complete = Rig::checks({"build", "test"}, {Rig::check("build", "COMPLETED", "SUCCESS"),
                                                    Rig::check("test", "COMPLETED", "FAILURE", "run:2")});
    // The queued lint job is not among the required names but is waited for all the same, so test
    // and lint make the 2 in the expected text.
    auto running = Rig::checks({"build", "test"},
                               {Rig::check("build", "COMPLETED", "SUCCESS"),
                                Rig::check("test", "IN_PROGRESS", ""), Rig::check("lint", "QUEUED", "")});
    // A completed check with an empty conclusion has no result yet, so it counts as 1 job to wait
    // for.
    auto oneLeft = Rig::checks({"build", "test"}, {Rig::check("build", "COMPLETED", "SUCCESS"),
                                                   Rig::check("test", "COMPLETED", "")});
    auto copilotReviewed =
        std::vector<ReviewComment>{Rig::botReview(readinessCopilotLogin, "h1", "R1", readinessReviewedAt)};
    auto copilotReviewedOlderHead =
        std::vector<ReviewComment>{Rig::botReview(readinessCopilotLogin, "h0", "R0", readinessReviewedAt)};

    struct Switches {
        // The CodeRabbit flag selects its bot alone, without the bots switch.
        bool ci = false, local = false, bots = false, codeRabbitFlag = false;
        std::optional<ReviewBot> preferred{};
    };
    struct Case {
        const char* name;
        Switches on;
        PullRequestSummary summary;
        bool hasTarget = true;
        // What the driver's collect answers. Empty means that no collection exists yet, which
        // counts as not ready.
        std::optional<LocalFeedbackCollection> collection;
        std::vector<ReviewComment> events;
        bool ready;
        std::string pending; // after the call
        Ops ops;
        // Stated apart from ops, so a row makes plain whether it expects the bot to be asked.
        int botRequests = 0;
    };
    auto awaitingCopilot = atHead;
    // The events of this row do hold a review of h1, yet the open reviewer request outweighs it.
    awaitingCopilot.awaitsCopilotReview = true;
    // An unsettled source does not cut the others short: with CI still running the local
    // collection is started and the bot's reviews are read, and the CI text is what remains.
    // Missing checks mean waiting, not success. Without a target nothing is collected. Where the
    // bots are on and none is preferred, the rows expect Copilot. A bot that has answered clears
    // the pending text, while a finished local collection leaves it.
    const std::vector<Case> cases = {
        {"nothing selected", {}, atHead, true, {}, {}, true, earlierNote, {}},
        {"CI complete", {.ci = true}, withChecks(atHead, complete), true, {}, {}, true, earlierNote, {}},
        {"CI without any check picture",
         {.ci = true},
         atHead,
         true,
         {},
         {},
         false,
         "Waiting for required CI results",
         {}},
        {"CI with a job running and a queued unrequired one",
         {.ci = true},
         withChecks(atHead, running),
         true,
         {},
         {},
         false,
         "Waiting for 2 required CI jobs",
         {}},
        {"CI completed without a conclusion",
         {.ci = true},
         withChecks(atHead, oneLeft),
         true,
         {},
         {},
         false,
         "Waiting for 1 required CI job",
         {}},
        {"local review without target",
         {.local = true},
         atHead,
         false,
         collection(false),
         {},
         false,
         earlierNote,
         {}},
        {"local collection still running",
         {.local = true},
         atHead,
         true,
         collection(true),
         {},
         false,
         earlierNote,
         {"collect"}},
        {"no local collection yet",
         {.local = true},
         atHead,
         true,
         std::nullopt,
         {},
         false,
         earlierNote,
         {"collect"}},
        {"local collection finished",
         {.local = true},
         atHead,
         true,
         collection(false),
         {},
         true,
         earlierNote,
         {"collect"}},
        {"local finished but CI running",
         {.ci = true, .local = true},
         withChecks(atHead, running),
         true,
         collection(false),
         {},
         false,
         "Waiting for 2 required CI jobs",
         {"collect"}},
        {"historical CodeRabbit flag, no review yet",
         {.codeRabbitFlag = true},
         atHead,
         true,
         {},
         {},
         false,
         "Waiting for CodeRabbit\u2019s review",
         {"reviewComments", "summary", "requestBot"},
         1},
        {"Copilot chosen, not reviewed yet",
         {.bots = true, .preferred = ReviewBot::copilot},
         atHead,
         true,
         {},
         {},
         false,
         "Waiting for Copilot\u2019s review",
         {"reviewComments", "summary", "requestBot"},
         1},
        {"Copilot reviewed an older head",
         {.bots = true},
         atHead,
         true,
         {},
         copilotReviewedOlderHead,
         false,
         "Waiting for Copilot\u2019s review",
         {"reviewComments", "summary", "requestBot"},
         1},
        {"Copilot still a requested reviewer",
         {.bots = true},
         awaitingCopilot,
         true,
         {},
         copilotReviewed,
         false,
         "Waiting for Copilot\u2019s review",
         {"reviewComments", "summary"}},
        {"Copilot reviewed this head",
         {.bots = true},
         atHead,
         true,
         {},
         copilotReviewed,
         true,
         "",
         {"reviewComments", "summary"}},
        {"bot ready but CI running",
         {.ci = true, .bots = true},
         withChecks(atHead, running),
         true,
         {},
         copilotReviewed,
         false,
         "Waiting for 2 required CI jobs",
         {"reviewComments", "summary"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = Rig::record();
        record.autofixCI = row.on.ci;
        record.autofixLocalReviews = row.on.local;
        record.autofixCopilot = row.on.bots;
        // Set only where a row asks for it, so the other rows keep the record's own default.
        if (row.on.codeRabbitFlag)
            record.codeRabbitEnabled = true;
        record.preferredReviewBot = row.on.preferred;
        record.pending = earlierNote;
        rig.put(record);
        rig.fake.script.collect.always(row.collection);
        rig.fake.script.reviewComments.always(row.events);
        rig.fake.script.summary.always(row.summary);
        std::optional<AutofixDriver::Target> target;
        if (row.hasTarget)
            target = Rig::target();

        EXPECT_EQ(feedbackReady(record, row.summary, target, rig.context(), false), row.ready);
        EXPECT_EQ(rig.stored()->pending, row.pending);
        EXPECT_EQ(rig.fake.operations(), row.ops);
        EXPECT_EQ(static_cast<int>(rig.fake.calls("requestBot").size()), row.botRequests);
        // Waiting is no failure: a source that is not ready must leave the loop switched on.
        EXPECT_TRUE(rig.stored()->isAutomatic);
    }
}

TEST(FeedbackReady, FailedLocalCollectionStopsTheLoopWithItsText) {
    AutofixStoreRig rig;
    auto record = AutofixStoreRig::record();
    record.autofixLocalReviews = true;
    rig.put(record);
    rig.fake.script.collect.always(collection(false, "claude exited with status 2"));
    // Caught by hand because the message is compared as well. Without FAIL, a call that returned
    // normally would pass unnoticed.
    try {
        feedbackReady(record, AutofixStoreRig::summary(), AutofixStoreRig::target(), rig.context(), false);
        FAIL() << "expected the collection's failure";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "claude exited with status 2");
    }
    // The stop and the failed result are found in the store although the call ended in an
    // exception, so they have to be written before it leaves.
    EXPECT_FALSE(rig.stored()->isAutomatic);
    EXPECT_EQ(rig.stored()->loopResult, FeedbackLoopResult::failed);
}

// candidate over record switches × GitHub's head against the worktree's × stored events.
TEST(FeedbackCandidate, Table) {
    using Rig = AutofixStoreRig;
    // Only the failed build is to be handed over: run:11 becomes an event and run:12 does not.
    auto failing = Rig::checks({"build", "test"}, {Rig::check("build", "COMPLETED", "FAILURE", "run:11"),
                                                   Rig::check("test", "COMPLETED", "SUCCESS", "run:12")});
    auto running = Rig::checks({"build"}, {Rig::check("build", "IN_PROGRESS", "", "run:11")});
    auto copilotReviewed =
        std::vector<ReviewComment>{Rig::botReview(readinessCopilotLogin, "h1", "R1", readinessReviewedAt)};
    // A request made after the only review: the bot has not answered it yet.
    auto standingRequest = std::map<ReviewBot, BotReviewRequest>{
        {ReviewBot::copilot, BotReviewRequest{"h1", readinessReviewedAt.adding(60), std::string("R1")}}};

    // Automatic is on unless a row turns it off, since only then is a bot's unanswered request
    // ignored.
    struct Switches {
        bool ci = false, local = false, reviews = false, bots = false, automatic = true;
    };
    struct Case {
        const char* name;
        Switches on;
        // Compared with h1, the worktree's head in each call, so h0 stands for a GitHub head that
        // differs.
        std::optional<std::string> githubHead;
        std::optional<AutofixChecks> checks;
        // Events sent earlier. They are taken out of the result, and nothing left means no
        // candidate.
        std::set<std::string> handled;
        std::optional<std::map<ReviewBot, BotReviewRequest>> botRequests;
        std::optional<std::set<std::string>> events; // none: no candidate
        std::set<Kind> sources;
        Ops ops;
    };
    // Local findings alone need no GitHub head, so h0 does not matter there. As soon as a GitHub
    // source is on, a different or absent head gives no candidate, even with local findings at
    // hand. The bot's reviews are read before the heads are compared, which is why that row still
    // shows reviewComments. Writers are asked for only with private reviewers. A request made
    // after R1 holds everything back, CI failures included, unless the reading is manual.
    const std::vector<Case> cases = {
        {"only local reviews never compare heads nor read GitHub",
         {.local = true},
         "h0",
         {},
         {},
         {},
         std::set<std::string>{"local:RUN1"},
         {Kind::localReview},
         {"localReview"}},
        {"CI failure and local findings",
         {.ci = true, .local = true},
         "h1",
         failing,
         {},
         {},
         std::set<std::string>{"run:11", "local:RUN1"},
         {Kind::checks, Kind::localReview},
         {"localReview"}},
        {"CI on and GitHub's head moved: none despite local findings",
         {.ci = true, .local = true},
         "h0",
         failing,
         {},
         {},
         std::nullopt,
         {},
         {}},
        {"CI still running", {.ci = true}, "h1", running, {}, {}, std::nullopt, {}, {}},
        {"CI failure already handed over", {.ci = true}, "h1", failing, {"run:11"}, {}, std::nullopt, {}, {}},
        {"private reviewers at the head",
         {.reviews = true},
         "h1",
         {},
         {},
         {},
         std::set<std::string>{"comment:c1"},
         {Kind::reviews},
         {"threads", "writers"}},
        {"private reviewers and GitHub's head moved",
         {.reviews = true},
         "h0",
         {},
         {},
         {},
         std::nullopt,
         {},
         {}},
        {"no GitHub head at all", {.reviews = true}, std::nullopt, {}, {}, {}, std::nullopt, {}, {}},
        {"bots with the review in: no writers asked",
         {.bots = true},
         "h1",
         {},
         {},
         {},
         std::set<std::string>{"comment:c2"},
         {Kind::copilot},
         {"reviewComments", "threads"}},
        {"bots and GitHub's head moved",
         {.bots = true},
         "h0",
         {},
         {},
         {},
         std::nullopt,
         {},
         {"reviewComments"}},
        {"bots waiting for the requested review: none despite CI failures",
         {.ci = true, .bots = true},
         "h1",
         failing,
         {},
         standingRequest,
         std::nullopt,
         {},
         {"reviewComments"}},
        {"manual reading ignores the bot's state",
         {.ci = true, .bots = true, .automatic = false},
         "h1",
         failing,
         {},
         standingRequest,
         std::set<std::string>{"run:11", "comment:c2"},
         {Kind::checks, Kind::copilot},
         {"reviewComments", "threads"}},
        {"everything handed over before",
         {.reviews = true, .bots = true},
         "h1",
         {},
         {"comment:c1", "comment:c2"},
         {},
         std::nullopt,
         {},
         {"reviewComments", "threads", "writers"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = Rig::record();
        record.autofixCI = row.on.ci;
        record.autofixLocalReviews = row.on.local;
        record.autofixReviews = row.on.reviews;
        record.autofixCopilot = row.on.bots;
        record.isAutomatic = row.on.automatic;
        record.handledEvents = row.handled;
        record.botRequests = row.botRequests;
        auto summary = Rig::summary(row.githubHead);
        summary.autofixChecks = row.checks;
        // Each source is scripted with findings in each row, even where it is switched off. A
        // source that was read or used by mistake would show up in the operations or the events.
        rig.fake.script.localReview.always(openReview());
        rig.fake.script.reviewComments.always(copilotReviewed);
        rig.fake.script.threads.always(githubThreads());
        // alice wrote c1, the comment that the private-reviewer row expects to be taken.
        rig.fake.script.writers.always({"alice"});

        // No store is involved here, so the record does not have to be put into the rig first.
        auto found = candidate(record, summary, "h1", false, rig.fake.driver());
        // A mismatch ends the whole test, so the rows after it do not run.
        ASSERT_EQ(found.has_value(), row.events.has_value());
        if (found) {
            EXPECT_EQ(found->events, *row.events);
            EXPECT_EQ(found->sources, row.sources);
        }
        EXPECT_EQ(rig.fake.operations(), row.ops);
    }
}

TEST(FeedbackCandidate, MergedTextsComeInSourceOrder) {
    using Rig = AutofixStoreRig;
    Rig rig;
    auto record = Rig::record();
    // Three sources at once, so that their order in the merged text can be seen.
    record.autofixCI = record.autofixLocalReviews = record.autofixReviews = true;
    auto summary = Rig::summary("h1");
    summary.autofixChecks = Rig::checks({"build"}, {Rig::check("build", "COMPLETED", "FAILURE", "run:11")});
    rig.fake.script.localReview.always(openReview());
    rig.fake.script.threads.always(githubThreads());
    rig.fake.script.writers.always({"alice"});

    auto found = candidate(record, summary, "h1", true, rig.fake.driver());
    ASSERT_TRUE(found);
    auto ci = found->text.find("Fix these failed required CI jobs");
    auto local = found->text.find("Finding identifiers:");
    auto thread = found->text.find("Thread P1 in src/a.cpp:12");
    // A text that is missing gives npos, the largest value. The two comparisons together with the
    // check against npos therefore prove that all three texts were found and stand in this order.
    EXPECT_LT(ci, local);
    EXPECT_LT(local, thread);
    EXPECT_NE(thread, std::string::npos);
    // `fresh` reaches the GitHub reads.
    EXPECT_EQ(rig.fake.calls("threads"), (ScriptedAutofixDriver::Calls{{AutofixStoreRig::url, "true"}}));
}

// existingCandidate over the worktree's state × GitHub's head × what was sent before.
TEST(ExistingWorkCandidate, Table) {
    using Rig = AutofixStoreRig;
    // The single required check has failed, so CI has settled and run:11 can be handed over.
    auto failing = Rig::checks({"build"}, {Rig::check("build", "COMPLETED", "FAILURE", "run:11")});
    auto running = Rig::checks({"build"}, {Rig::check("build", "IN_PROGRESS", "", "run:11")});
    struct Case {
        const char* name;
        // localOnly gives the record a worktree path of its own, which takes the comparison with
        // GitHub's head out of play.
        bool local = false, ci = false, localOnly = false;
        std::optional<LocalReview> review;
        std::optional<std::string> githubHead;
        std::optional<AutofixChecks> checks;
        bool dirty = false;
        // Names the state of the work: rev7 becomes existing-work:rev7, so the same state is not
        // sent twice and a changed one would be.
        std::string revision = "rev7";
        std::set<std::string> handled;
        std::optional<std::set<std::string>> events;
    };
    // The order of precedence: open local findings win even over a dirty worktree, then come CI
    // failures at GitHub's head. While CI runs at that head nothing is offered, dirty or not. Only
    // then do uncommitted changes, or a GitHub head h0 against the local h1, count as existing
    // work. That work needs a revision to be named by, and it is dropped if the revision was sent
    // before. For a clean local-only worktree the difference from h0 means nothing.
    const std::vector<Case> cases = {
        {"open local findings come first",
         true,
         false,
         false,
         openReview(),
         "h1",
         {},
         true,
         "rev7",
         {},
         std::set<std::string>{"local:RUN1"}},
        {"CI failure at GitHub's head",
         false,
         true,
         false,
         {},
         "h1",
         failing,
         false,
         "rev7",
         {},
         std::set<std::string>{"run:11"}},
        {"CI still running at the head: nothing until it settles",
         false,
         true,
         false,
         {},
         "h1",
         running,
         true,
         "rev7",
         {},
         std::nullopt},
        {"clean worktree at GitHub's head",
         false,
         true,
         false,
         {},
         "h1",
         Rig::checks({}, {}),
         false,
         "rev7",
         {},
         std::nullopt},
        {"uncommitted changes",
         false,
         true,
         false,
         {},
         "h1",
         Rig::checks({}, {}),
         true,
         "rev7",
         {},
         std::set<std::string>{"existing-work:rev7"}},
        {"local commits GitHub lacks",
         false,
         true,
         false,
         {},
         "h0",
         {},
         false,
         "rev7",
         {},
         std::set<std::string>{"existing-work:rev7"}},
        {"the same work sent before",
         false,
         true,
         false,
         {},
         "h0",
         {},
         true,
         "rev7",
         {"existing-work:rev7"},
         std::nullopt},
        {"an empty revision names no work", false, true, false, {}, "h0", {}, true, "", {}, std::nullopt},
        {"clean local-only worktree",
         true,
         false,
         true,
         std::nullopt,
         "h0",
         {},
         false,
         "rev7",
         {},
         std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = Rig::record();
        record.autofixLocalReviews = row.local;
        record.autofixCI = row.ci;
        record.handledEvents = row.handled;
        // Set only for the local-only row; otherwise the field keeps the value the rig's record
        // gives it.
        if (row.localOnly)
            record.localWorktreePath = Rig::worktreePath;
        auto summary = Rig::summary(row.githubHead);
        summary.autofixChecks = row.checks;
        rig.fake.script.localReview.always(row.review);
        // Scripted in each row, so a row without a candidate shows that the state was weighed and
        // not merely unknown.
        rig.fake.script.isDirty.always(row.dirty);
        rig.fake.script.revision.always(row.revision);

        auto found = existingCandidate(record, summary, "h1", Rig::target(), rig.fake.driver());
        ASSERT_EQ(found.has_value(), row.events.has_value());
        if (found) {
            // Only the events are compared here. The wording for existing work is pinned in the
            // next test.
            EXPECT_EQ(found->events, *row.events);
        }
    }
}

TEST(ExistingWorkCandidate, NamesTheLocalHead) {
    AutofixStoreRig rig;
    auto record = AutofixStoreRig::record();
    record.autofixReviews = true;
    rig.fake.script.isDirty.always(true);
    rig.fake.script.revision.always("rev7");
    // GitHub is at h0 and the worktree at h1, so the text below shows which of the two heads it
    // names.
    auto found = existingCandidate(record, AutofixStoreRig::summary("h0"), "h1", AutofixStoreRig::target(),
                                   rig.fake.driver());
    ASSERT_TRUE(found);
    // The worktree is dirty and its head differs from GitHub's, yet both reasons make one piece of
    // work.
    EXPECT_EQ(found->counts, (std::map<Kind, std::int64_t>{{Kind::existingWork, 1}}));
    // The full text is pinned, because it tells the agent to keep unrelated edits and not to push.
    // The head in it is the local h1, the one the agent may report back when no change is needed.
    EXPECT_EQ(
        found->text,
        "Finish the existing work on this branch before starting fresh reviews.\n"
        "Inspect uncommitted changes and local commits, run relevant checks and commit the completed branch "
        "work.\n"
        "Preserve unrelated edits. If they prevent completion, explain what needs attention; do not discard "
        "them.\n"
        "Current local head: h1.\n"
        "If the existing commits need no further changes, report the current local head as your completed "
        "result.\n"
        "Do not push or request reviews. Corvanta will continue the selected stages.");
    // This work comes from no review, so there is no GitHub or local thread to go with it.
    EXPECT_TRUE(found->threads.empty());
    EXPECT_TRUE(found->localThreadIDs.empty());
}
