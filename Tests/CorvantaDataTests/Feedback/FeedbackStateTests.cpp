// The feedback record as the views read and change it, against a real state document.

#include "CorvantaData/Feedback/FeedbackState.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <future>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StoreFixture;

// Revision and configuration are fixed, so two results made with the same pending flag and failure
// differ in id alone. The recovery tests depend on the default of pending being true.
LocalFeedbackCollection collectionNamed(const std::string& id, bool pending = true,
                                        std::optional<std::string> failure = std::nullopt) {
    LocalFeedbackCollection made;
    made.id = id;
    made.revision = "r";
    made.configuration = "c";
    made.isPending = pending;
    made.failure = std::move(failure);
    return made;
}

// Every FeedbackState made by this rig shares one collector and one state document, so what one of
// them stores the next can read, and a task started on the collector is visible to each.
struct StateRig : StoreFixture {
    std::shared_ptr<FeedbackCollector> collector = std::make_shared<FeedbackCollector>();
    std::string asked; // the worktree whose reviewer was asked for

    // The callback captures this, so a FeedbackState from here must not outlive the rig. It
    // answers codexCLI for whatever worktree it is given and notes the path, which lets a test
    // tell a reviewer taken from the worktree from one taken from the defaults.
    FeedbackState state() {
        return FeedbackState{metadata(), collector, [this](const std::string& worktree) {
                                 asked = worktree;
                                 return AgentKind::codexCLI;
                             }};
    }
    // Replaces the whole entry for the repository, so a field passed as nullopt is really cleared
    // and not left at its earlier value.
    void setDefaults(RepositoryFeedbackDefaults defaults) {
        change([&](AppMetadata& m) { m.repositoryFeedbackDefaults[path()] = defaults; });
    }
    // An absent entry gives nullopt, which is not the same as an entry whose two fields are empty.
    // The defaults test below needs that difference to tell untouched defaults from rewritten
    // ones.
    std::optional<RepositoryFeedbackDefaults> defaults() const {
        const auto doc = document();
        const auto found = doc.repositoryFeedbackDefaults.find(path());
        if (found == doc.repositoryFeedbackDefaults.end())
            return std::nullopt;
        return found->second;
    }
    // The number stays 7 whatever the URL says, so a case that expects another number must not
    // build its summary here.
    PullRequestSummary summary(const std::string& url) const {
        auto made = testing::openSummary(7, "feature", "abc");
        made.url = url;
        return made;
    }
};

// A pull request URL is kept as given in the record but lowercased in its key:
// .../Acme/Tool/pull/7 is stored under .../acme/tool/pull/7. A local: URL serves as its own key
// with capitals intact, since paths may differ by case alone.
TEST(FeedbackStateTests, KeysNewRecordsAndStoresThemUnderTheirStorageKey) {
    StateRig rig;
    struct Case {
        std::string name;
        std::optional<std::string> worktree;
        std::optional<std::string> summaryURL;
        std::string url;
        std::string key;
        std::int64_t number;
        std::optional<std::string> local;
    };
    const std::string repo = rig.path();
    // The last case has a local: URL built from the repository path, yet its localWorktreePath
    // stays empty, because that field is filled from a worktree and none was given.
    const std::vector<Case> cases{
        {"pull request with capitals", "/w/Feature", "https://github.com/Acme/Tool/pull/7",
         "https://github.com/Acme/Tool/pull/7", "https://github.com/acme/tool/pull/7", 7, std::nullopt},
        {"worktree without pull request", "/w/Local-Loop", std::nullopt, "local:/w/Local-Loop",
         "local:/w/Local-Loop", 0, "/w/Local-Loop"},
        {"repository without worktree", std::nullopt, std::nullopt, "local:" + repo, "local:" + repo, 0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PullRequestSummary> summary;
        if (c.summaryURL)
            summary = rig.summary(*c.summaryURL);
        const auto record = rig.state().feedbackState(repo, c.worktree, summary);
        EXPECT_EQ(record.url, c.url);
        EXPECT_EQ(record.number, c.number);
        EXPECT_EQ(record.localWorktreePath, c.local);
        EXPECT_EQ(record.feedbackWorktreePath, c.worktree);
        EXPECT_EQ(rig.document().pullRequestAutomation.count(c.key), 0U) << "a shown record is not stored";

        // The record is not in the document yet, so this update has to add it as well as change
        // it. The key is worked out from the record's URL.
        rig.state().updateFeedback(record, [](PullRequestAutomation& r) { r.roundLimit = 3; });
        const auto stored = rig.document().pullRequestAutomation;
        ASSERT_EQ(stored.count(c.key), 1U);
        EXPECT_EQ(stored.at(c.key).url, c.url);
        EXPECT_EQ(stored.at(c.key).roundLimit, 3);
        // Now that a record exists, the same lookup has to return it whole, with roundLimit 3,
        // instead of building a new one.
        EXPECT_EQ(rig.state().feedbackState(repo, c.worktree, summary), stored.at(c.key));
    }
    // All cases share one rig, so the count also shows that no two of them fell under the same key
    // and that none left a second entry, such as one under the URL with capitals.
    EXPECT_EQ(rig.document().pullRequestAutomation.size(), cases.size());
}

// The reviewer is chosen in order: the stored record, then the repository defaults, then the
// worktree's own reviewer. The test walks that chain by changing the defaults between reads of the
// same state object, so defaults must be looked up on each call.
TEST(FeedbackStateTests, NewRecordsTakeTheRepositoryDefaultsButStoredOnesDoNot) {
    StateRig rig;
    auto state = rig.state();
    auto fresh = state.feedbackState(rig.path(), "/w/one", std::nullopt);
    EXPECT_EQ(fresh.reviewer, AgentKind::codexCLI) << "no defaults: the worktree's reviewer";
    EXPECT_EQ(rig.asked, "/w/one");
    EXPECT_EQ(fresh.preferredReviewBot, std::nullopt);
    // Without a worktree there is no path to ask about, so the reviewer stays empty although the
    // callback would have answered.
    EXPECT_EQ(state.feedbackState(rig.path(), std::nullopt, std::nullopt).reviewer, std::nullopt);

    rig.setDefaults({AgentKind::claudeCode, ReviewBot::codeRabbit});
    // Cleared so that the check below proves the callback is not called when the defaults already
    // name a reviewer.
    rig.asked.clear();
    fresh = state.feedbackState(rig.path(), "/w/one", std::nullopt);
    EXPECT_EQ(fresh.reviewer, AgentKind::claudeCode);
    EXPECT_EQ(fresh.preferredReviewBot, ReviewBot::codeRabbit);
    EXPECT_TRUE(rig.asked.empty());

    // Fallback works field by field: these defaults name a bot but no reviewer, so the reviewer
    // comes from the worktree again.
    rig.setDefaults({std::nullopt, ReviewBot::copilot});
    EXPECT_EQ(state.feedbackState(rig.path(), "/w/one", std::nullopt).reviewer, AgentKind::codexCLI);

    // Stored once, later defaults no longer reach it.
    state.updateFeedback(fresh, [](PullRequestAutomation& r) { r.autofixCI = true; });
    const auto stored = state.feedbackState(rig.path(), "/w/one", std::nullopt);
    // Both fields differ from the stored record, which took claudeCode from the fresh copy read
    // earlier. If stored records were still merged with the defaults, the reviewer would turn into
    // codexCLI here.
    rig.setDefaults({AgentKind::codexCLI, ReviewBot::copilot});
    EXPECT_EQ(state.feedbackState(rig.path(), "/w/one", std::nullopt), stored);
    EXPECT_EQ(state.currentFeedback(fresh), stored);
    EXPECT_EQ(stored.reviewer, AgentKind::claudeCode);
}

TEST(FeedbackStateTests, ReadsNeverWriteTheStateFile) {
    StateRig rig;
    auto state = rig.state();
    const auto shown = state.feedbackState(rig.path(), "/w/a", std::nullopt);
    // Stores /w/a, so the loop below reads one stored record beside several that are not stored.
    state.updateFeedback(shown, [](PullRequestAutomation& r) { r.autofixReviews = true; });
    rig.setDefaults({AgentKind::codexCLI, ReviewBot::codeRabbit});
    // The snapshot is taken after the last intended write. Comparing the file's text catches a
    // rewrite that changes anything in it, including a shown record being saved by mistake.
    const auto file = rig.stateFolder / "state.json";
    const auto before = testing::readFile(file);
    for (int i = 0; i < 5; ++i) {
        state.feedbackState(rig.path(), "/w/a", std::nullopt);
        state.feedbackState(rig.path(), "/w/b", std::nullopt);
        state.feedbackState(rig.path(), std::nullopt, rig.summary("https://github.com/acme/tool/pull/7"));
        state.currentFeedback(PullRequestAutomation(rig.path(), 9, "https://github.com/acme/tool/pull/9"));
    }
    EXPECT_EQ(testing::readFile(file), before);
}

TEST(FeedbackStateTests, UpdatesChangeTheFreshestStoredRecord) {
    StateRig rig;
    auto state = rig.state();
    // This copy is taken before either update and passed to both. If updateFeedback saved the copy
    // it was given, the second call would put roundLimit back and lose the 2.
    const auto stale = state.feedbackState(rig.path(), "/w/a", std::nullopt);
    state.updateFeedback(stale, [](PullRequestAutomation& r) { r.roundLimit = 2; });
    state.updateFeedback(stale, [](PullRequestAutomation& r) { r.pushAutomatically = true; });
    const auto stored = state.currentFeedback(stale);
    EXPECT_EQ(stored.roundLimit, 2);
    EXPECT_TRUE(stored.pushAutomatically);

    // Not stored yet: the given record with the defaults laid over, then the change.
    rig.setDefaults({AgentKind::claudeCode, ReviewBot::codeRabbit});
    // Built by hand instead of read through feedbackState, so it carries no defaults of its own.
    // The reviewer and bot found after the update must have been added by updateFeedback, while
    // autofixCI must survive from the given record.
    PullRequestAutomation given(rig.path(), 4, "https://github.com/acme/tool/pull/4");
    given.autofixCI = true;
    state.updateFeedback(given, [](PullRequestAutomation& r) { r.autofixReviews = true; });
    const auto added = rig.document().pullRequestAutomation.at("https://github.com/acme/tool/pull/4");
    EXPECT_TRUE(added.autofixCI);
    EXPECT_TRUE(added.autofixReviews);
    EXPECT_EQ(added.reviewer, AgentKind::claudeCode);
    EXPECT_EQ(added.preferredReviewBot, ReviewBot::codeRabbit);
}

// What counts for the bot is the one that results from the record, not the raw field. With
// codeRabbitEnabled set, the record already resolves to codeRabbit, so naming codeRabbit in
// preferredReviewBot changes the field but not the result, and no defaults are written. With
// neither set it resolves to copilot, which is why a change of reviewer alone writes copilot too.
TEST(FeedbackStateTests, DefaultsFollowReviewerAndEffectiveBotChanges) {
    struct Case {
        std::string name;
        std::function<void(PullRequestAutomation&)> seed;
        std::function<void(PullRequestAutomation&)> change;
        std::optional<RepositoryFeedbackDefaults> expected; // none: defaults untouched
    };
    const std::vector<Case> cases{
        {"reviewer only rewrites both fields", [](PullRequestAutomation&) {},
         [](PullRequestAutomation& r) { r.reviewer = AgentKind::codexCLI; },
         RepositoryFeedbackDefaults{AgentKind::codexCLI, ReviewBot::copilot}},
        {"bot change", [](PullRequestAutomation&) {},
         [](PullRequestAutomation& r) { r.preferredReviewBot = ReviewBot::codeRabbit; },
         RepositoryFeedbackDefaults{std::nullopt, ReviewBot::codeRabbit}},
        {"reviewer cleared", [](PullRequestAutomation& r) { r.reviewer = AgentKind::claudeCode; },
         [](PullRequestAutomation& r) { r.reviewer.reset(); },
         RepositoryFeedbackDefaults{std::nullopt, ReviewBot::copilot}},
        {"same effective bot named", [](PullRequestAutomation& r) { r.codeRabbitEnabled = true; },
         [](PullRequestAutomation& r) { r.preferredReviewBot = ReviewBot::codeRabbit; }, std::nullopt},
        {"unrelated field", [](PullRequestAutomation&) {},
         [](PullRequestAutomation& r) { r.autofixCI = true; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts with no defaults entry, which the cases expecting nullopt
        // need.
        StateRig rig;
        auto state = rig.state();
        const PullRequestAutomation record(rig.path(), 3, "https://github.com/acme/tool/pull/3");
        // The seed goes straight into the document. Sent through updateFeedback, a seeded reviewer
        // would itself write defaults and blur what the change under test did.
        rig.change([&](AppMetadata& m) {
            auto seeded = record;
            c.seed(seeded);
            m.pullRequestAutomation[PullRequestAutomation::key(record.url)] = seeded;
        });
        // The record passed in lacks the seed, so the before and after values must be compared on
        // the stored record. Otherwise clearing the reviewer would look like no change.
        state.updateFeedback(record, c.change);
        EXPECT_EQ(rig.defaults(), c.expected);
    }
}

struct RecoverRig : StateRig {
    PullRequestAutomation record{path(), 0, "local:/w/Loop"};

    // Writes a pending collection without starting a task for it, so the collector knows nothing
    // of this key. A second call replaces the first record. The returned copy is what a view would
    // have read at that moment.
    PullRequestAutomation storePending(const std::string& id, bool automatic) {
        change([&](AppMetadata& m) {
            auto stored = record;
            stored.collection = collectionNamed(id);
            stored.isAutomatic = automatic;
            stored.pending = "Reviewing local changes";
            m.pullRequestAutomation[PullRequestAutomation::key(record.url)] = stored;
        });
        return stored();
    }
    PullRequestAutomation stored() const {
        return document().pullRequestAutomation.at(PullRequestAutomation::key(record.url));
    }
};

// With the collector idle, a pending collection can no longer finish, so recovery ends it as
// failed. An automatic loop is also stopped and marked failed; a manual run had no loop, so its
// loopResult stays empty.
TEST(FeedbackStateTests, RecoveryInterruptsOnlyACollectionNoTaskRuns) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        RecoverRig rig;
        const auto checked = rig.storePending("A", automatic);
        rig.state().recoverFeedback(checked);
        const auto after = rig.stored();
        ASSERT_TRUE(after.collection);
        EXPECT_FALSE(after.collection->isPending);
        EXPECT_EQ(after.collection->failure, FeedbackState::interruptedText);
        EXPECT_EQ(after.lastResult, FeedbackState::interruptedText);
        EXPECT_EQ(after.pending, "");
        EXPECT_FALSE(after.isAutomatic);
        EXPECT_EQ(after.loopResult, automatic ? std::optional(FeedbackLoopResult::failed)
                                              : std::optional<FeedbackLoopResult>());
    }
}

TEST(FeedbackStateTests, RecoveryLeavesARunningCollectionAlone) {
    RecoverRig rig;
    const auto checked = rig.storePending("A", true);
    std::promise<void> release;
    // A shared future keeps the lambda copyable, which a plain future captured by move would not.
    auto held = release.get_future().share();
    // The task blocks until the promise is fulfilled, so the key is sure to count as running while
    // recoverFeedback looks at it.
    rig.collector->start(PullRequestAutomation::key(rig.record.url), [held] { held.wait(); });
    rig.state().recoverFeedback(checked);
    EXPECT_EQ(rig.stored(), checked);
    // Release has to come before the wait, which would otherwise block forever on the held task.
    // Waiting then lets the task end before the rig goes away.
    release.set_value();
    rig.collector->wait(PullRequestAutomation::key(rig.record.url));
}

TEST(FeedbackStateTests, RecoveryOfAStaleRecordLeavesANewerCollectionPending) {
    // The record the view checked still shows collection A; by the time the update runs, a new
    // collection B has been stored (its task not yet registered with the collector).
    RecoverRig rig;
    const auto checked = rig.storePending("A", true);
    // This overwrites A under the same key. Since the collector is idle for both, the differing
    // collection id is what must keep B from being marked as interrupted.
    const auto newer = rig.storePending("B", true);
    rig.state().recoverFeedback(checked);
    EXPECT_EQ(rig.stored(), newer);
    EXPECT_TRUE(rig.stored().isAutomatic);

    // Nothing stored at all: nothing to recover, and nothing gets stored.
    RecoverRig empty;
    auto shown = empty.record;
    shown.collection = collectionNamed("A");
    empty.state().recoverFeedback(shown);
    EXPECT_TRUE(empty.document().pullRequestAutomation.empty());
}

} // namespace
} // namespace corvanta
