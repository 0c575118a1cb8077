#include "AutofixStoreRig.h"
#include "CorvantaData/Autofix/AutofixCoordinator+Push.h"
#include "CorvantaData/Automation/AutofixPushError.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AutofixStoreRig;
using corvanta::testing::ScriptedAutofixDriver;
using Rig = AutofixStoreRig;
using Kind = AutofixAttempt::Kind;
using Calls = ScriptedAutofixDriver::Calls;

namespace {

const std::string pushWorking = "Fix-and-commit prompt sent; follow progress in the agent pane";
const std::string claimedText = "Preparing and pushing committed fixes through Corvanta";
const std::string pushReconsidered = "Local changes detected; checking existing work before continuing";
const std::string awaitPush = "Autofix finished; changes await a push";

AutofixAttempt pushRoundInFlight() {
    auto attempt = Rig::attempt();
    attempt.threads = {{"P1", {"h1", "c1", false}}, {"P2", {"h1", "c2", false}}};
    return attempt;
}

AutofixResult pushResultOf(std::string commit, std::set<std::string> addressed = {"P1"}) {
    return AutofixResult{.attemptID = pushRoundInFlight().id,
                         .head = "h1",
                         .commit = std::move(commit),
                         .addressedThreadIDs = std::move(addressed)};
}

PullRequestAutomation pushingRecord(std::optional<AutofixAttempt> attempt = pushRoundInFlight()) {
    auto record = Rig::record();
    record.autofixReviews = true;
    record.pushAutomatically = true;
    record.roundsStarted = 1;
    record.attempt = std::move(attempt);
    record.pending = pushWorking;
    return record;
}

ReviewThread thread(std::string resolveID, std::string lastComment, bool resolved = false) {
    std::vector<ReviewThreadComment> comments{
        ReviewThreadComment::make("alice", "Rename this", "c0", "User")};
    comments.push_back(ReviewThreadComment::make("alice", "Still?", std::move(lastComment), "User"));
    return ReviewThread::make("T-" + resolveID, "src/a.cpp", 12, resolved, std::move(comments), resolveID);
}

} // namespace

// Every way an accepted round ends in `push`, from the record, the round and GitHub's fresh view.
TEST(PushRound, Table) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> record;
        std::function<void(AutofixAttempt&)> attempt;
        std::string commit; // the result's
        std::optional<PullRequestSummary> fresh;
        std::string lastResult;
        std::string pending;
        std::size_t pushes;
        std::optional<std::string> pushedCommit;
        std::optional<std::string> pushedFrom;
    };
    auto same = [](auto&) {};
    auto closed = Rig::summary("h1", "CLOSED");
    auto otherBranch = Rig::summary("h1");
    otherBranch.headBranch = "other";
    const std::vector<Case> cases = {
        {"pushed, waiting for GitHub", same, same, "c2", Rig::summary("h1"),
         "Autofix pushed; waiting for GitHub confirmation", "", 1, "c2-pushed", "h1"},
        {"local-only loop never pushes",
         [](auto& r) {
             r.localWorktreePath = Rig::worktreePath;
             r.url = "local:" + Rig::worktreePath;
         },
         same, "c2", Rig::summary("h1"), "Local fixes committed", "", 0, std::nullopt, std::nullopt},
        {"fix already on GitHub, pushed by someone else", same, same, "c2", Rig::summary("c2"),
         "Manual push confirmed by GitHub; continuing feedback", "", 0, std::nullopt, std::nullopt},
        {"automatic pushing off", [](auto& r) { r.pushAutomatically = false; }, same, "c2",
         Rig::summary("h1"), awaitPush, "", 0, std::nullopt, std::nullopt},
        {"automatic mode off", [](auto& r) { r.isAutomatic = false; }, same, "c2", Rig::summary("h1"),
         awaitPush, "", 0, std::nullopt, std::nullopt},
        {"source switched off since the round began",
         [](auto& r) {
             r.autofixReviews = false;
             r.autofixCI = true;
         },
         same, "c2", Rig::summary("h1"), awaitPush, "", 0, std::nullopt, std::nullopt},
        {"round of an unknown kind", same, [](auto& a) { a.sources = {Kind::unavailable}; }, "c2",
         Rig::summary("h1"), awaitPush, "", 0, std::nullopt, std::nullopt},
        {"result commit is GitHub's starting head", same, same, "h1", Rig::summary("h0"), awaitPush, "", 0,
         std::nullopt, std::nullopt},
        {"push already claimed", same, [](auto& a) { a.pushClaimed = true; }, "c2", Rig::summary("h1"),
         "Push was already attempted; check GitHub before pushing again", "", 0, std::nullopt, std::nullopt},
        {"GitHub's head moved under the round", same, same, "c2", Rig::summary("h9"), "", pushReconsidered, 0,
         std::nullopt, std::nullopt},
        {"pull request closed", same, same, "c2", closed, "", pushReconsidered, 0, std::nullopt,
         std::nullopt},
        {"pull request on another branch", same, same, "c2", otherBranch, "", pushReconsidered, 0,
         std::nullopt, std::nullopt},
        {"no summary", same, same, "c2", std::nullopt, "", pushReconsidered, 0, std::nullopt, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto attempt = pushRoundInFlight();
        row.attempt(attempt);
        auto record = pushingRecord(attempt);
        row.record(record);
        rig.put(record);
        auto context = rig.context();
        context.key = PullRequestAutomation::key(record.url);
        rig.fake.script.summary.always(row.fresh);
        rig.fake.script.push.always("c2-pushed");

        push(attempt, pushResultOf(row.commit), Rig::summary("h1"), Rig::target(), context);

        auto stored = rig.store.loadFromDisk().pullRequestAutomation.at(context.key);
        EXPECT_EQ(stored.lastResult, row.lastResult);
        EXPECT_EQ(stored.pending, row.pending);
        EXPECT_EQ(rig.fake.calls("push").size(), row.pushes);
        EXPECT_EQ(stored.pushedCommit, row.pushedCommit);
        EXPECT_EQ(stored.pushedFrom, row.pushedFrom);
        EXPECT_FALSE(stored.attempt);
        EXPECT_FALSE(stored.failedPush);
        if (row.pushes == 1) {
            EXPECT_EQ(rig.fake.calls("push"), (Calls{{Rig::worktreePath, Rig::url + "@h1", row.commit}}));
        }
    }
}

// A push is claimed in the store before it starts, so neither a stale caller nor a later pass over
// the same round pushes it again.
TEST(PushRound, ClaimedRoundIsNeverPushedAgain) {
    Rig rig;
    rig.put(pushingRecord());
    auto context = rig.context();
    auto key = context.key;
    ASSERT_TRUE(claimPush(pushRoundInFlight(), key, context));
    EXPECT_FALSE(claimPush(pushRoundInFlight(), key, context));
    auto claimed = *rig.stored();
    ASSERT_TRUE(claimed.attempt);
    EXPECT_TRUE(claimed.attempt->pushClaimed);
    EXPECT_EQ(claimed.pending, claimedText);
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.push.always("c2");

    // A pass that still holds the round as it was before the claim.
    push(pushRoundInFlight(), pushResultOf("c2"), Rig::summary("h1"), Rig::target(), context);
    EXPECT_EQ(*rig.stored(), claimed);
    // A later pass over the stored, claimed round (the app stopped during the push).
    push(*claimed.attempt, pushResultOf("c2"), Rig::summary("h1"), Rig::target(), context);
    push(*claimed.attempt, pushResultOf("c2"), Rig::summary("h1"), Rig::target(), context);

    EXPECT_TRUE(rig.fake.calls("push").empty());
    auto stored = *rig.stored();
    EXPECT_EQ(stored.lastResult, "Push was already attempted; check GitHub before pushing again");
    EXPECT_FALSE(stored.attempt);
}

TEST(PushRound, ClaimNeedsTheRoundAndAutomaticPushing) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> record;
        std::string pushKey;
    };
    const std::vector<Case> cases = {
        {"another round stored", [](auto& r) { r.attempt->id = "OTHER"; },
         PullRequestAutomation::key(Rig::url)},
        {"no round stored", [](auto& r) { r.attempt.reset(); }, PullRequestAutomation::key(Rig::url)},
        {"automatic pushing off", [](auto& r) { r.pushAutomatically = false; },
         PullRequestAutomation::key(Rig::url)},
        {"no record under the push key", [](auto&) {}, "https://github.com/acme/other/pull/1"},
        {"automatic mode off", [](auto& r) { r.isAutomatic = false; }, PullRequestAutomation::key(Rig::url)},
        {"source switched off", [](auto& r) { r.autofixReviews = false; },
         PullRequestAutomation::key(Rig::url)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = pushingRecord();
        row.record(record);
        rig.put(record);
        auto before = *rig.stored();
        EXPECT_FALSE(claimPush(pushRoundInFlight(), row.pushKey, rig.context()));
        EXPECT_EQ(*rig.stored(), before);
    }
}

// How a failed push is stored: which commit, which round, and what the user reads.
TEST(PushRound, FailedPushIsStoredForRetry) {
    struct Case {
        const char* name;
        std::function<std::string()> failingPush;
        std::string commit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"plain failure keeps the result's commit",
         []() -> std::string { throw std::runtime_error("remote rejected: protected branch"); }, "c2",
         "remote rejected: protected branch"},
        {"commit signed anew before the push",
         []() -> std::string { throw AutofixPushError("c2-signed", "remote rejected"); }, "c2-signed",
         "remote rejected"},
        {"push error without a description",
         []() -> std::string { throw AutofixPushError("c2-signed", std::nullopt); }, "c2-signed",
         "The autofix push failed"},
        {"invalid bytes in git's output",
         []() -> std::string { throw std::runtime_error("bad \xff\xfe output"); }, "c2",
         "bad \xef\xbf\xbd\xef\xbf\xbd output"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.put(pushingRecord());
        rig.fake.script.summary.always(Rig::summary("h1"));
        rig.fake.script.push.thenAnswer(row.failingPush);

        push(pushRoundInFlight(), pushResultOf("c2"), Rig::summary("h1"), Rig::target(), rig.context());

        auto stored = *rig.stored();
        ASSERT_TRUE(stored.failedPush);
        EXPECT_EQ(stored.failedPush->commit, row.commit);
        EXPECT_EQ(stored.failedPush->message, row.message);
        EXPECT_FALSE(stored.failedPush->retryRequested);
        EXPECT_EQ(stored.failedPush->attempt.id, pushRoundInFlight().id);
        EXPECT_EQ(stored.failedPush->id.size(), 36u);
        EXPECT_FALSE(stored.attempt);
        EXPECT_FALSE(stored.isAutomatic);
        EXPECT_EQ(stored.loopResult, FeedbackLoopResult::failed);
        EXPECT_EQ(stored.pending, "");
        EXPECT_EQ(stored.lastResult, "Automatic push failed. Choose Push to retry. " + row.message);
        EXPECT_FALSE(stored.pushedCommit);
    }
}

TEST(PushRound, FailureOfAnotherRoundLeavesTheRecordAlone) {
    Rig rig;
    auto later = pushRoundInFlight();
    later.id = "LATER";
    rig.put(pushingRecord(later));
    auto before = *rig.stored();
    recordPushFailure(pushRoundInFlight(), "c2", std::runtime_error("rejected"), rig.context());
    EXPECT_EQ(*rig.stored(), before);
}

// Remote URLs in push errors may carry a token; it must not reach the state file or the activity log.
TEST(PushRound, CredentialsInAPushErrorAreNotStored) {
    Rig rig;
    rig.put(pushingRecord());
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.push.thenFail("git push failed: fatal: unable to access 'https://u:secret@host/x': 403\n"
                                  "remote: see http://bot:secret@host/y and ssh://git@host/z");

    push(pushRoundInFlight(), pushResultOf("c2"), Rig::summary("h1"), Rig::target(), rig.context());

    auto file = corvanta::testing::readFile(rig.folder / "state.json");
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;
    auto stored = *rig.stored();
    ASSERT_TRUE(stored.failedPush);
    EXPECT_EQ(stored.failedPush->message,
              "git push failed: fatal: unable to access 'https://***@host/x': 403\n"
              "remote: see http://***@host/y and ssh://***@host/z");
    ASSERT_TRUE(stored.activityLog);
    bool logged = false;
    for (const auto& entry : *stored.activityLog) {
        EXPECT_EQ(entry.message.find("secret"), std::string::npos) << entry.message;
        logged = logged || entry.message.find("Automatic push failed") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Whether a round's end also ends the loop.
TEST(CompleteRound, Table) {
    struct Case {
        const char* name;
        std::function<void(PullRequestAutomation&)> record;
        bool automatic;
        bool clearsLocalRound;
    };
    auto localComplete = [](PullRequestAutomation& r) {
        r.autofixReviews = false;
        r.autofixLocalReviews = true;
        r.localRounds = LocalAutofixRounds{
            .limit = 1, .started = 1, .isComplete = true, .lastAttempt = pushRoundInFlight(), .commit = "c1"};
    };
    const std::vector<Case> cases = {
        {"only local reviews, local stage complete", localComplete, false, true},
        {"local stage complete, CI on",
         [&](auto& r) {
             localComplete(r);
             r.autofixCI = true;
         },
         true, true},
        {"local stage complete, CodeRabbit on",
         [&](auto& r) {
             localComplete(r);
             r.codeRabbitEnabled = true;
         },
         true, true},
        {"local stage still running",
         [](auto& r) {
             r.autofixReviews = false;
             r.autofixLocalReviews = true;
             r.localRounds = LocalAutofixRounds{.limit = 2,
                                                .started = 1,
                                                .isComplete = false,
                                                .lastAttempt = pushRoundInFlight(),
                                                .commit = "c1"};
         },
         true, false},
        {"no source at all", [](auto& r) { r.autofixReviews = false; }, false, false},
        {"reviews on", [](auto&) {}, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = pushingRecord();
        row.record(record);
        rig.put(record);
        complete(rig.context().key, "Done", rig.store, "p", "f");
        auto stored = *rig.stored();
        EXPECT_EQ(stored.isAutomatic, row.automatic);
        EXPECT_FALSE(stored.attempt);
        EXPECT_EQ(stored.lastResult, "Done");
        EXPECT_EQ(stored.pending, "");
        EXPECT_EQ(stored.pushedCommit, "p");
        EXPECT_EQ(stored.pushedFrom, "f");
        if (stored.localRounds) {
            EXPECT_EQ(stored.localRounds->lastAttempt.has_value(), !row.clearsLocalRound);
            EXPECT_EQ(stored.localRounds->commit.has_value(), !row.clearsLocalRound);
        }
    }
}

TEST(ConfirmPush, Table) {
    struct Case {
        const char* name;
        std::optional<std::string> pushedFrom;
        std::string head;
        bool confirmed;
        std::string pending;
        std::string lastResult;
    };
    const std::string pushed = "Autofix pushed; waiting for GitHub confirmation";
    const std::vector<Case> cases = {
        {"GitHub still shows the replaced head", "h1", "h1", false, "Waiting for GitHub to confirm the push",
         pushed},
        {"GitHub shows the pushed commit", "h1", "c2", true, "", "Autofix push confirmed by GitHub"},
        {"someone's commit on top", "h1", "c3", true, "",
         "The head moved after the push; review GitHub's changes"},
        {"pushed without a previous head, at the pushed commit", std::nullopt, "c2", true, "",
         "Autofix push confirmed by GitHub"},
        {"pushed without a previous head, elsewhere", std::nullopt, "h1", true, "",
         "The head moved after the push; review GitHub's changes"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto record = pushingRecord(std::nullopt);
        record.pending = "";
        record.lastResult = pushed;
        record.pushedCommit = "c2";
        record.pushedFrom = row.pushedFrom;
        rig.put(record);
        auto state = *rig.stored();

        EXPECT_EQ(confirmPush(state, row.head, rig.context()), row.confirmed);

        auto stored = *rig.stored();
        EXPECT_EQ(stored.pending, row.pending);
        EXPECT_EQ(stored.lastResult, row.lastResult);
        EXPECT_EQ(stored.pushedCommit.has_value(), !row.confirmed);
        EXPECT_EQ(stored.pushedFrom.has_value(), !row.confirmed && row.pushedFrom);
    }
}

// Which of the conversations the agent names get marked for resolving after the push.
TEST(MarkAddressed, MarksOnlyTheRoundsUnchangedConversations) {
    Rig rig;
    auto attempt = pushRoundInFlight();
    attempt.threads = {{"P1", {"h1", "c1", false}},
                       {"P2", {"h1", "c2", false}},
                       {"P3", {"h1", "c3", false}},
                       {"P4", {"h1", "c4", false}}};
    auto record = pushingRecord(attempt);
    record.resolutions = {{"P4", {"h0", "c4", true}}};
    rig.put(record);
    rig.fake.script.summary.always(Rig::summary("h1"));
    rig.fake.script.threads.always({thread("P1", "c1"), thread("P2", "c2-newer"), thread("P3", "c3", true),
                                    thread("P4", "c4"), thread("P9", "c9")});

    markAddressed(attempt, pushResultOf("c2", {"P1", "P2", "P3", "P4", "P9"}), rig.context());

    auto stored = *rig.stored();
    EXPECT_EQ(stored.resolutions,
              (PendingThreadResolutions{{"P1", {"h1", "c1", false}}, {"P4", {"h0", "c4", true}}}));
}

TEST(MarkAddressed, HeadAndRoundConditions) {
    struct Case {
        const char* name;
        std::vector<std::optional<PullRequestSummary>> summaries;
        std::string commit;
        std::optional<std::string> markedAt; // none: nothing marked
    };
    const std::vector<Case> cases = {
        {"fix not yet on GitHub: marked at GitHub's head",
         {Rig::summary("h1"), Rig::summary("h1")},
         "c2",
         "h1"},
        {"fix already on GitHub: marked at the round's starting head",
         {Rig::summary("c2"), Rig::summary("c2")},
         "c2",
         "h0"},
        {"head moved while the threads were read",
         {Rig::summary("h1"), Rig::summary("h2")},
         "c2",
         std::nullopt},
        {"pull request closed", {Rig::summary("h1", "CLOSED"), Rig::summary("h1")}, "c2", std::nullopt},
        {"no head on GitHub", {Rig::summary(std::nullopt), Rig::summary(std::nullopt)}, "c2", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto attempt = pushRoundInFlight();
        attempt.remoteHead = "h0";
        attempt.threads = {{"P1", {"h0", "c1", false}}};
        rig.put(pushingRecord(attempt));
        for (const auto& summary : row.summaries)
            rig.fake.script.summary.then(summary);
        rig.fake.script.threads.always({thread("P1", "c1")});

        markAddressed(attempt, pushResultOf(row.commit), rig.context());

        auto stored = *rig.stored();
        if (row.markedAt) {
            ASSERT_EQ(stored.resolutions.size(), 1u);
            EXPECT_EQ(stored.resolutions.at("P1").head, *row.markedAt);
        } else {
            EXPECT_TRUE(stored.resolutions.empty());
        }
    }
}

// Local findings are marked resolved only on the review the round worked on, while the round is on.
TEST(MarkLocalAddressed, Table) {
    struct Case {
        const char* name;
        std::optional<std::string> runID;
        std::string revision;
        std::function<void(PullRequestAutomation&)> record;
        bool resolves;
    };
    auto same = [](auto&) {};
    const std::vector<Case> cases = {
        {"the round's review", "RUN-1", "r1", same, true},
        {"the round's review, known by revision", std::nullopt, "RUN-1", same, true},
        {"a review made since the round started", "RUN-2", "r1", same, false},
        {"another round stored", "RUN-1", "r1", [](auto& r) { r.attempt->id = "OTHER"; }, false},
        {"round already ended", "RUN-1", "r1", [](auto& r) { r.attempt.reset(); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto attempt = pushRoundInFlight();
        attempt.sources = {Kind::localReview};
        attempt.localThreadIDs = {"L1", "L2"};
        attempt.threads = {{"L1", {"h1", "RUN-1", false}}, {"L2", {"h1", "RUN-1", false}}};
        auto record = pushingRecord(attempt);
        record.autofixLocalReviews = true;
        row.record(record);
        rig.put(record);
        LocalReview review(AgentKind::claudeCode, "snap", row.revision,
                           {ReviewThread::make("L1", "a.cpp", 1, false, {}),
                            ReviewThread::make("L2", "b.cpp", 2, false, {}),
                            ReviewThread::make("L3", "c.cpp", 3, false, {})});
        review.runID = row.runID;
        rig.store.updatePersisting([&](AppMetadata& m) { m.localReviews[Rig::worktreePath] = review; });

        markLocalAddressed(attempt, pushResultOf("c2", {"L1"}), rig.context());

        auto stored = rig.store.loadFromDisk().localReviews.at(Rig::worktreePath);
        std::vector<bool> resolved;
        for (const auto& finding : stored.threads)
            resolved.push_back(finding.isResolved);
        EXPECT_EQ(resolved, row.resolves ? (std::vector<bool>{true, false, false})
                                         : (std::vector<bool>{false, false, false}));
    }
}
