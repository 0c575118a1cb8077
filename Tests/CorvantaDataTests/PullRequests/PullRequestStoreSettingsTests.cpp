/*
 * Covers the repository settings the store reads through gh and keeps in the state document:
 * whether plain pushes are accepted, which checks a branch requires, and the label names. Each
 * test sets gh's answers, moves the fixture's clock and counts gh runs to tell a kept answer from
 * a new read. A failed read must stay distinguishable from a real answer, and forgetting one
 * repository's settings must not touch another's.
 */
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StoreFixture;
using testing::Words;

// The query passed after --jq makes gh print a reduced object, so the answers in these tests hold
// just "protected" and "required" instead of the full branch data.
Words branchWords(const std::string& branch) {
    return {"api", "repos/{owner}/{repo}/branches/" + branch, "--jq", GitHubClient::branchQuery()};
}

// Rules are a separate call from protection, which is why one decision about pushes costs two gh
// runs.
Words rulesWords(const std::string& branch) {
    return {"api", "repos/{owner}/{repo}/rules/branches/" + branch};
}

TEST(PullRequestStoreSettingsTests, decidesWhetherPlainPushesGoThrough) {
    struct Case {
        std::string what;
        std::string protection;
        std::string rules;
        bool accepts;
    };
    // One obstacle is enough to refuse: the first case has protection without rules, the next two
    // have a rule without protection. The deletion rule shows that a rule as such does not refuse
    // a push.
    const std::vector<Case> cases{
        {"protected", R"({"protected":true,"required":[]})", "[]", false},
        {"a pull-request rule", R"({"protected":false,"required":[]})", R"([{"type":"pull_request"}])",
         false},
        {"required checks", R"({"protected":false,"required":[]})", R"([{"type":"required_status_checks"}])",
         false},
        {"other rules", R"({"protected":false,"required":[]})", R"([{"type":"deletion"}])", true},
    };
    for (const auto& test : cases) {
        // A new fixture per case keeps an earlier case's stored answer and gh runs out of the
        // counts below.
        StoreFixture fixture;
        fixture.gh.answer(branchWords("main"), test.protection);
        fixture.gh.answer(rulesWords("main"), test.rules);
        auto store = fixture.store();
        EXPECT_EQ(store.acceptsDefaultPushes(fixture.path(), "main"), test.accepts) << test.what;
        // One answer is kept, for any branch, until the settings are forgotten.
        EXPECT_EQ(store.acceptsDefaultPushes(fixture.path(), "develop"), test.accepts) << test.what;
        // The two runs are the protection and rules reads for "main". "develop" has no answer set,
        // so its result must come from the stored one. After forgetting, two more reads make four.
        EXPECT_EQ(fixture.gh.runs().size(), 2u) << test.what;
        store.forgetRepositorySettings(fixture.path());
        store.acceptsDefaultPushes(fixture.path(), "main");
        EXPECT_EQ(fixture.gh.runs().size(), 4u) << test.what;
    }

    // No answers are set here, so the reads fail. The result is a refusal, but it must not be
    // stored as if GitHub had given it.
    StoreFixture unreadable;
    auto store = unreadable.store();
    EXPECT_FALSE(store.acceptsDefaultPushes(unreadable.path(), "main"));
    EXPECT_FALSE(store.acceptsDefaultPushes(unreadable.path(), "main"));
    EXPECT_EQ(unreadable.gh.runs().size(), 2u);
    EXPECT_TRUE(unreadable.document().directPushCapability.empty());
}

TEST(PullRequestStoreSettingsTests, keepsRequiredChecksPerBranchSorted) {
    StoreFixture fixture;
    auto store = fixture.store();
    // Never read and GitHub unreachable: unknown, not empty.
    EXPECT_EQ(store.requiredChecks(fixture.path(), "main", 60), std::nullopt);

    fixture.gh.answer(branchWords("main"), R"({"protected":true,"required":["test","build"]})");
    fixture.gh.answer(rulesWords("main"), "[]");
    // Lets the 60-second interval pass, so the next read is due even if the failed one counted as
    // an attempt.
    fixture.advance(60);
    EXPECT_EQ(store.requiredChecks(fixture.path(), "main", 60), (std::set<std::string>{"build", "test"}));
    auto document = fixture.document();
    // gh answered "test" before "build"; the stored list is in sorted order, so it does not depend
    // on the order of the answer.
    EXPECT_EQ(document.requiredChecksCache.at(PullRequestStore::requiredChecksKey(fixture.path(), "main")),
              (std::vector<std::string>{"build", "test"}));
    EXPECT_EQ(document.fetchedAt.at(PullRequestStore::requiredChecksKey(fixture.path(), "main")),
              fixture.clock);

    // The reader asks at most once a day.
    auto reader = store.requiredChecksReader(fixture.path());
    auto runs = fixture.gh.runs().size();
    // One second short of a day: the reader must answer from the document, leaving the run count
    // as it was.
    fixture.advance(86399);
    EXPECT_EQ(reader("main"), (std::set<std::string>{"build", "test"}));
    EXPECT_EQ(fixture.gh.runs().size(), runs);
    fixture.advance(1);
    fixture.gh.answer(branchWords("develop"), R"({"protected":false,"required":[]})");
    fixture.gh.answer(rulesWords("develop"), "[]");
    // An empty set is a known answer, no required checks, unlike the nullopt of the failed read
    // above. It is stored as its own entry, which brings the cache to two branches.
    EXPECT_EQ(reader("develop"), std::set<std::string>{});
    EXPECT_EQ(fixture.document().requiredChecksCache.size(), 2u);
}

TEST(PullRequestStoreSettingsTests, labelsServeTheLastAnswerUntilARefetchSucceeds) {
    StoreFixture fixture;
    auto store = fixture.store();
    // The --jq filter prints one name per line; the store splits that text, and the final line
    // break must not yield an empty label.
    const Words labelWords{"label", "list", "--json", "name", "--limit", "200", "--jq", ".[].name"};
    EXPECT_TRUE(store.labels(fixture.path(), 86400).empty());
    fixture.gh.answer(labelWords, "bug\nui\n");
    // A minute is enough for a new attempt although the caller's interval is a day, so the failed
    // first read does not block labels for that day.
    fixture.advance(60);
    EXPECT_EQ(store.labels(fixture.path(), 86400), (std::vector<std::string>{"bug", "ui"}));
    auto runs = fixture.gh.runs().size();
    // An hour after a successful read the day-long interval does hold, so gh is not run again.
    fixture.advance(3600);
    EXPECT_EQ(store.labels(fixture.path(), 86400), (std::vector<std::string>{"bug", "ui"}));
    EXPECT_EQ(fixture.gh.runs().size(), runs);
}

TEST(PullRequestStoreSettingsTests, forgettingOneRepositoryLeavesPathsThatBeginTheSame) {
    StoreFixture fixture;
    // /r2 begins with /r, so a removal by bare text prefix would take its entries too. The listing
    // key belongs to /r but is no setting.
    fixture.change([&](AppMetadata& metadata) {
        for (auto key : {"labels#/r", "labels#/r2", "required-checks#/r#main", "required-checks#/r2#main",
                         "list#/r#open"})
            metadata.fetchedAt[key] = fixture.clock;
        metadata.directPushCapability["/r"] = true;
        metadata.directPushCapability["/r2"] = true;
        metadata.labelsCache["/r"] = {"bug"};
    });
    fixture.store().forgetRepositorySettings("/r");
    auto document = fixture.document();
    // Of five fetch times, the labels and required-checks entries of /r go, leaving three.
    EXPECT_EQ(document.fetchedAt.size(), 3u);
    EXPECT_TRUE(document.fetchedAt.contains("labels#/r2"));
    EXPECT_TRUE(document.fetchedAt.contains("required-checks#/r2#main"));
    EXPECT_TRUE(document.fetchedAt.contains("list#/r#open"));
    EXPECT_EQ(document.directPushCapability, (std::map<std::string, bool>{{"/r2", true}}));
    // The label names outlive their fetch time, so there is something to serve until a new read
    // succeeds. The push capability, in contrast, is itself removed.
    EXPECT_EQ(document.labelsCache.at("/r"), std::vector<std::string>{"bug"});
}

} // namespace
} // namespace corvanta
