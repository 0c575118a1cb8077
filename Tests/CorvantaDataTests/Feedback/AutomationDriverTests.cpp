// The autofix loop's driver as the session service builds it: each operation against a real
// repository with a feature worktree, a real state document and the gh stand-in.

#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"
#include "TestSupport/Eventually.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::Words;

struct DriverRig : testing::StoreFixture {
    std::string feature = sandbox / "tool-feature";
    WorkspacePaths paths = WorkspacePaths::make("ann", sandbox / "shared", sandbox / "sandbox-home",
                                                stateFolder / "state.json", sandbox / "app");
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Built by make(), which reads paths and defaults, so both have to be declared above this
    // member. The service exists before the constructor body adds the worktree.
    SessionService service = make();
    PullRequestAutomation record{path(), 7, "https://github.com/acme/tool/pull/7"};

    DriverRig() {
        sandbox.git(path(), {"worktree", "add", "-q", "-b", "feature", feature});
        sandbox.recordWorktree(feature, path()); // as the host records the worktrees it makes
        std::filesystem::create_directories(paths.sharedWorkspace);
    }
    SessionService make() {
        auto processes = gh.runner();
        GitClient git(processes, [] { return true; });
        return SessionService(paths, git, QuoltClient(processes, SandvaultLauncher{"ann"}, false),
                              gh.client(), TranscriptReader{}, EventSpool{paths.eventsDirectory()},
                              metadata(), {std::make_shared<CodexRunner>()}, processes, std::nullopt,
                              FoundationModelClient{}, silentLaunchReporter, defaults);
    }
    // The session is left empty because the tests that use this target look only at what happens
    // in its worktree.
    AutofixDriver::Target target() const {
        return {Worktree{"tool", path(), "feature", feature}, AgentSession{}, true};
    }
    // Records are keyed by their pull request's address, so storing a record again replaces the
    // earlier one, while records with different addresses stand side by side.
    void storeRecord(const PullRequestAutomation& stored) {
        change([&](AppMetadata& m) {
            m.pullRequestAutomation[PullRequestAutomation::key(stored.url)] = stored;
        });
    }
    // Marks the pull request's summary and conversation as fetched now.
    void markFetched() {
        change([&](AppMetadata& m) {
            m.fetchedAt[PullRequestStore::summaryKey(path(), 7)] = Date::now().wholeSeconds();
            m.fetchedAt[PullRequestStore::conversationKey(path(), 7)] = Date::now().wholeSeconds();
        });
    }
    // True only while both times are present. Losing either one is enough to make it false.
    bool fetchTimesKept() const {
        auto stored = metadata().load();
        return stored.fetchedAt.contains(PullRequestStore::summaryKey(path(), 7)) &&
               stored.fetchedAt.contains(PullRequestStore::conversationKey(path(), 7));
    }
};

TEST(AutomationDriverTests, GitOperationsWorkInTheTargetsWorktree) {
    DriverRig rig;
    const auto base = rig.sandbox.head(rig.feature);
    // Same content under another commit: the message differs, the tree does not.
    rig.sandbox.git(rig.feature, {"commit", "-q", "--allow-empty", "-m", "Nothing"});
    // Three commits are now told apart: base, empty with the same tree as base, and below it
    // changed, which adds a file. The branch ends on changed.
    const auto empty = rig.sandbox.head(rig.feature);
    const auto changed = rig.sandbox.commitFile(rig.feature, "a.txt", "a\n", "Add a");
    auto driver = rig.service.automationDriver({});

    struct Case {
        std::string a, b;
        bool same;
    };
    // The last three rows hold revisions git cannot resolve. They must compare as different, even
    // when both sides fail in the same way, so that two failures are not taken for equal trees.
    for (const auto& c : std::vector<Case>{{base, empty, true},
                                           {empty, changed, false},
                                           {"no-such-revision", base, false},
                                           {base, "no-such-revision", false},
                                           {"no-such-revision", "also-missing", false}}) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(driver.sameTree(rig.target(), c.a, c.b), c.same);
    }

    EXPECT_EQ(driver.head(rig.target()), changed);
    EXPECT_FALSE(driver.isDirty(rig.target()));
    // Taken while the worktree is clean, to compare with the revision after the edit below. HEAD
    // does not move in between, so a difference shows that the revision covers uncommitted content
    // too.
    const auto clean = driver.revision(rig.target());
    testing::writeFile(rig.feature + "/a.txt", "edited\n");
    EXPECT_TRUE(driver.isDirty(rig.target()));
    EXPECT_NE(driver.revision(rig.target()), clean);

    // A worktree that vanished reads as nothing, and only the revision fails.
    auto gone = rig.target();
    gone.worktree.path = rig.sandbox / "gone";
    EXPECT_FALSE(driver.head(gone));
    EXPECT_FALSE(driver.isDirty(gone));
    // HEAD compared with itself would be equal in a readable repository, so false here can come
    // only from the failed read.
    EXPECT_FALSE(driver.sameTree(gone, "HEAD", "HEAD"));
    EXPECT_THROW(driver.revision(gone), SessionServiceError);
}

// A stored review is returned only if its reviewer is the one wanted and its revision equals the
// worktree's current one. Each row breaks at most one of the two conditions.
TEST(AutomationDriverTests, LocalReviewIsTheStoredOneOnlyWhileReviewerAndRevisionAreCurrent) {
    struct Case {
        std::string name;
        // When this is empty, the reviewer from the settings is wanted instead. The rows set
        // nothing in the settings and expect that to be the Codex reviewer.
        std::optional<AgentKind> recordReviewer;
        AgentKind storedReviewer;
        bool staleRevision;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{
             {"record's reviewer matches", AgentKind::claudeCode, AgentKind::claudeCode, false, true},
             {"another reviewer than the record's", AgentKind::claudeCode, AgentKind::codexCLI, false, false},
             {"the settings' reviewer when the record names none", std::nullopt, AgentKind::codexCLI, false,
              true},
             {"not the settings' reviewer", std::nullopt, AgentKind::claudeCode, false, false},
             {"the worktree moved on", AgentKind::claudeCode, AgentKind::claudeCode, true, false},
         }) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        auto record = rig.record;
        // Stored reviews are keyed by worktree path. This field tells the driver which path to
        // look under, and it has to equal the key used below.
        record.feedbackWorktreePath = rig.feature;
        record.reviewer = c.recordReviewer;
        // The revision is computed before the optional commit further down, so the review is
        // current when it is stored and goes stale only in the row that commits.
        LocalReview review(c.storedReviewer, "snapshot", rig.service.localReviewRevision(rig.feature),
                           {ReviewThread::make("L1", "a.cpp", 3, false,
                                               {ReviewThreadComment::make("codex", "Off by one")})});
        rig.change([&](AppMetadata& m) { m.localReviews[rig.feature] = review; });
        if (c.staleRevision)
            rig.sandbox.commitFile(rig.feature, "b.txt", "b\n", "Add b");

        const auto found = rig.service.automationDriver({}).localReview(record);
        EXPECT_EQ(found.has_value(), c.expected);
        // The check on found keeps a failed expectation above from reading an empty optional.
        if (c.expected && found) {
            EXPECT_EQ(*found, review);
        }
    }
}

TEST(AutomationDriverTests, LocalReviewNeedsAWorktreeAndPassesTheRevisionsFailureOn) {
    DriverRig rig;
    auto driver = rig.service.automationDriver({});
    EXPECT_FALSE(driver.localReview(rig.record)); // neither a local nor a feedback worktree

    auto record = rig.record;
    record.localWorktreePath = rig.sandbox / "gone";
    record.reviewer = AgentKind::claudeCode;
    // A review is stored for the missing folder, so the lookup has something to find. The error
    // then comes from working out the folder's current revision, and it must reach the caller
    // instead of reading as no review.
    rig.change([&](AppMetadata& m) {
        m.localReviews[*record.localWorktreePath] = LocalReview(AgentKind::claudeCode, "s", "r", {});
    });
    EXPECT_THROW(driver.localReview(record), SessionServiceError);
}

// Each write runs twice, once with gh failing and once with it succeeding. The arguments sent are
// the same both times; only the outcome decides whether the stored fetch times are dropped.
TEST(AutomationDriverTests, GitHubWritesReachGhAndForgetFetchTimesOnlyAfterSuccess) {
    const std::string resolveQuery = std::string("query=") + SessionService::resolveThreadMutation;
    struct Case {
        std::string name;
        Words words;
        std::function<void(const AutofixDriver&, const PullRequestAutomation&)> call;
    };
    const std::vector<Case> cases{
        {"resolve a thread",
         {"api", "graphql", "-f", resolveQuery, "-f", "id=--jq=.evil $(touch x)"},
         [](const AutofixDriver& driver, const PullRequestAutomation& record) {
             // The thread id looks like a gh option and contains shell syntax. The expected words
             // hold it unchanged behind "id=" in a single argument, so it is neither split nor
             // expanded on the way to gh.
             driver.resolve(record, "--jq=.evil $(touch x)");
         }},
        {"ask CodeRabbit again",
         {"api", "--method", "POST", "repos/{owner}/{repo}/issues/7/comments", "-f",
          "body=@coderabbitai review"},
         [](const AutofixDriver& driver, const PullRequestAutomation& record) {
             driver.requestBot(record, ReviewBot::codeRabbit);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool succeeds : {false, true}) {
            // A new rig for each outcome, so the run count and the fetch times belong to this one
            // call.
            DriverRig rig;
            rig.markFetched();
            // A failing answer is exit status 1 with an HTTP error text, which the driver passes
            // on as a CommandError.
            rig.gh.answer(c.words, "{}", succeeds ? 0 : 1, "HTTP 502");
            auto driver = rig.service.automationDriver({});
            if (succeeds)
                EXPECT_NO_THROW(c.call(driver, rig.record));
            else
                EXPECT_THROW(c.call(driver, rig.record), CommandError);
            const auto runs = rig.gh.runs();
            // Exactly one run, also after a failure: the write is not repeated by itself.
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].arguments, c.words);
            // In the repository's mirror, about the recorded repository.
            EXPECT_EQ(std::filesystem::canonical(runs[0].directory),
                      std::filesystem::canonical(RepositoryMirror::pathFor(MirrorSettings{}, rig.path())));
            EXPECT_EQ(runs[0].repository, "acme/tool");
            // After a successful write the stored copies are out of date, so the fetch times go
            // and the next read has to ask GitHub. After a failed write nothing changed there, and
            // both times stay.
            EXPECT_EQ(rig.fetchTimesKept(), !succeeds);
        }
    }
}

// The driver searches the groups it was created with. Record and summary are the same in both
// calls, so the group alone decides whether a target is found.
TEST(AutomationDriverTests, ATargetIsFoundOnlyAmongTheDriversGroups) {
    DriverRig rig;
    // The summary's head branch is feature, the same as the item's branch below; the match depends
    // on it.
    auto summary = testing::openSummary(7, "feature", rig.sandbox.head(rig.feature));
    AgentSession session;
    session.name = "corvanta--tool--feature--claude";
    session.agent = AgentKind::claudeCode;
    session.paneID = "%1";
    WorktreeItem item;
    item.worktree = Worktree{"tool", rig.path(), "feature", rig.feature};
    item.session = session;
    RepositoryGroup group{rig.repository, {item}, "main"};

    EXPECT_FALSE(rig.service.automationDriver({}).target(rig.record, summary));
    const auto found = rig.service.automationDriver({group}).target(rig.record, summary);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->worktree.path, rig.feature);
    EXPECT_EQ(found->session.name, session.name);
}

// Shows that the driver's collect reaches the service's own local collection. A collection that is
// marked pending in the document, while no task is running it, must be reported as interrupted and
// must not stay pending.
TEST(AutomationDriverTests, CollectRunsTheServicesLocalCollection) {
    DriverRig rig;
    auto record = rig.record;
    record.autofixLocalReviews = true;
    record.reviewer = AgentKind::codexCLI;
    // A collection left pending by a run that no task carries on any more.
    LocalFeedbackCollection pending;
    pending.id = "c1";
    // Revision and reviewer are the current ones, so the pending collection belongs to exactly the
    // request made below and is not merely an outdated one.
    pending.revision = rig.service.localReviewRevision(rig.feature);
    pending.configuration = rawValue(AgentKind::codexCLI);
    pending.isPending = true;
    record.collection = pending;
    // The record is written to the document as well as passed in, because the cleared pending flag
    // is checked there afterwards.
    rig.storeRecord(record);

    auto driver = rig.service.automationDriver({});
    try {
        driver.collect(record, rig.target(), false);
        // Adds a failure without leaving the test, so the state of the document is still checked
        // when no error was thrown.
        ADD_FAILURE() << "an interrupted collection was not reported";
    } catch (const SessionServiceError& error) {
        EXPECT_STREQ(error.what(), LocalFeedback::interruptedText);
    }
    const auto stored =
        rig.metadata().load().pullRequestAutomation.at(PullRequestAutomation::key(record.url));
    // The collection itself is kept and only its pending flag is cleared.
    ASSERT_TRUE(stored.collection);
    EXPECT_FALSE(stored.collection->isPending);

    // Local reviews off: nothing is collected.
    record.autofixLocalReviews = false;
    // The switch is turned off only on the record passed in; the stored one still has it on. The
    // answer false therefore follows the argument.
    EXPECT_FALSE(driver.collect(record, rig.target(), true));
}

// Two refreshes in quick succession start one pass; each answers whether the stored records changed
// since the previous answer. The pass reaches GitHub through the service's own driver.
TEST(AutomationDriverTests, TwoQuickRefreshesStartOnePassAndAClosedPullRequestEndsTheLoop) {
    DriverRig rig;
    auto record = rig.record;
    record.isAutomatic = true;
    record.autofixCI = true;
    rig.storeRecord(record);
    const auto release = rig.gh.scratch() / "release";
    rig.gh.answerAfter(release, {"pr", "view", "7", "--json", "*"},
                       testing::viewJSON(7, "feature", rig.sandbox.head(rig.feature), "CLOSED"));

    // The first call answers true because the record stored above has not been reported by any
    // earlier answer.
    EXPECT_TRUE(rig.service.refreshPullRequestAutomation(std::vector<RepositoryGroup>{}));
    // Counts only the "pr view" runs, so other gh calls would not disturb the numbers. The size is
    // tested first because both words are read by index.
    const auto views = [&] {
        const auto runs = rig.gh.runs();
        return std::count_if(runs.begin(), runs.end(), [](const auto& run) {
            return run.arguments.size() > 1 && run.arguments[0] == "pr" && run.arguments[1] == "view";
        });
    };
    // The pass runs in the background, so its GitHub call has to be polled for. From here on the
    // pass is known to be waiting for the release file.
    ASSERT_TRUE(testing::eventually([&] { return views() == 1; }));
    // A copy of the service shares the running task and the last reported state with the original.
    // Its refresh sees the pass under way and starts no second one.
    const SessionService copy = rig.service;
    EXPECT_FALSE(copy.refreshPullRequestAutomation(std::vector<RepositoryGroup>{}));
    EXPECT_TRUE(rig.service.feedbackCollector->isRunning("autofix"));

    testing::writeFile(release, "");
    // The document is read only after the pass has ended. Before that, the record might not yet
    // hold the result.
    rig.service.feedbackCollector->wait("autofix");
    EXPECT_EQ(views(), 1);
    const auto stored =
        rig.metadata().load().pullRequestAutomation.at(PullRequestAutomation::key(record.url));
    // A closed pull request switches the loop off in the stored record and leaves the cause as its
    // pending text.
    EXPECT_FALSE(stored.isAutomatic);
    EXPECT_EQ(stored.pending, "Pull request is closed");

    // The pass's change is reported once, by the next call; the stopped loop asks GitHub nothing more.
    EXPECT_TRUE(copy.refreshPullRequestAutomation(std::vector<RepositoryGroup>{}));
    rig.service.feedbackCollector->wait("autofix");
    // Asked through the original this time, although the copy gave the last answer. False shows
    // that the two share what has already been reported.
    EXPECT_FALSE(rig.service.refreshPullRequestAutomation(std::vector<RepositoryGroup>{}));
    rig.service.feedbackCollector->wait("autofix");
    EXPECT_EQ(views(), 1);
}

// With no records, neither the first nor a later refresh has a change to report, and the passes
// finish without running gh.
TEST(AutomationDriverTests, ARefreshWithNothingStoredAnswersFalse) {
    DriverRig rig;
    EXPECT_FALSE(rig.service.refreshPullRequestAutomation(std::vector<RepositoryGroup>{}));
    rig.service.feedbackCollector->wait("autofix");
    EXPECT_FALSE(rig.service.refreshPullRequestAutomation(std::vector<RepositoryGroup>{}));
    rig.service.feedbackCollector->wait("autofix");
    EXPECT_TRUE(rig.gh.runs().empty());
}

// One record's repository is gone: its failure is kept in that record, and the pass goes on to the
// next one.
TEST(AutomationDriverTests, ARecordWhoseRepositoryIsGoneDoesNotStopTheOthers) {
    DriverRig rig;
    // Same repository address as the other record but another pull request number, so the two have
    // different keys. The local path does not exist, which is what makes this record fail.
    PullRequestAutomation gone{rig.sandbox / "gone", 1, "https://github.com/acme/tool/pull/1"};
    gone.isAutomatic = true;
    gone.autofixCI = true;
    auto record = rig.record;
    record.isAutomatic = true;
    record.autofixCI = true;
    rig.storeRecord(gone);
    rig.storeRecord(record);
    // Only pull request 7 gets an answer, since the failing record's pull request is not what this
    // test is about.
    rig.gh.answer({"pr", "view", "7", "--json", "*"},
                  testing::viewJSON(7, "feature", rig.sandbox.head(rig.feature), "CLOSED"));

    // The returned value is not used here; the outcome is read from the two stored records after
    // the wait.
    rig.service.refreshPullRequestAutomation(std::vector<RepositoryGroup>{});
    rig.service.feedbackCollector->wait("autofix");

    const auto stored = rig.metadata().load().pullRequestAutomation;
    const auto& failed = stored.at(PullRequestAutomation::key(gone.url));
    // A failure leaves the loop switched on for this record, so a later refresh can try it again.
    // Only a final state, such as the closed pull request below, switches it off.
    EXPECT_TRUE(failed.isAutomatic);
    EXPECT_EQ(failed.pending, "Waiting for the next refresh");
    // The failure's wording is left open; it only has to be there.
    EXPECT_FALSE(failed.lastResult.empty());
    const auto& closed = stored.at(PullRequestAutomation::key(record.url));
    EXPECT_FALSE(closed.isAutomatic);
    EXPECT_EQ(closed.pending, "Pull request is closed");
}

} // namespace
} // namespace corvanta
