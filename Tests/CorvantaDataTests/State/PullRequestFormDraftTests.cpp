/*
 * Pins the stored JSON of a pull request form draft and the text, equality and hashing of a GitHub
 * list scope. Drafts go through toJson and back through pullRequestFormDraftFromJson, so key
 * names, defaults and refusals are held fixed. Scopes are built by their factories and compared by
 * text() or through a hash set.
 */
#include "CorvantaData/State/GitHubListScope.h"
#include "CorvantaData/State/PullRequestFormDraft.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace corvanta;

namespace {

TEST(PullRequestFormDraft, WritesAllKeysAndReadsDefaults) {
    PullRequestFormDraft draft{"Title", "Body", "## Template", {"bug", "ui"}, true};
    EXPECT_EQ(
        json::dump(toJson(draft)),
        R"({"body":"Body","isDraft":true,"labels":["bug","ui"],"template":"## Template","title":"Title"})");
    EXPECT_EQ(pullRequestFormDraftFromJson(toJson(draft)), draft);

    // labels and isDraft may be missing and read as no labels and false. The three texts must be
    // present, though they may be empty.
    auto sparse = pullRequestFormDraftFromJson(json::parse(R"({"title":"T","body":"B","template":""})"));
    EXPECT_EQ(sparse, (PullRequestFormDraft{"T", "B", "", {}, false}));
    auto nulls = pullRequestFormDraftFromJson(
        json::parse(R"({"title":"T","body":"B","template":"","labels":null,"isDraft":null})"));
    EXPECT_EQ(nulls, sparse);
}

TEST(PullRequestFormDraft, RejectsMissingTextsAndWrongTypes) {
    // Three documents lack one text each. The others hold a wrong type: 1 is not taken for true,
    // nor a lone string for a list.
    for (const char* bad :
         {R"({"title":"T","body":"B"})", R"({"body":"B","template":""})", R"({"title":"T","template":""})",
          R"({"title":"T","body":"B","template":"","isDraft":1})",
          R"({"title":"T","body":"B","template":"","labels":"bug"})", R"("draft")"})
        EXPECT_THROW(pullRequestFormDraftFromJson(json::parse(bad)), JsonError) << bad;
}

TEST(PullRequestFormDraft, LabelOrderMatters) {
    PullRequestFormDraft a{"T", "B", "", {"a", "b"}, false};
    PullRequestFormDraft b{"T", "B", "", {"b", "a"}, false};
    EXPECT_NE(a, b);
    b.labels = {"a", "b"};
    EXPECT_EQ(a, b);
}

TEST(GitHubListScope, TextFormOfEachCase) {
    // Quotes and backslashes in a branch name are escaped, so it can't end the quoted part early.
    const std::pair<GitHubListScope, const char*> cases[] = {
        {GitHubListScope::mine(), "mine"},
        {GitHubListScope::open(), "open"},
        {GitHubListScope::branch("feature/x"), R"(branch("feature/x"))"},
        {GitHubListScope::branch(R"(odd"name\)"), R"(branch("odd\"name\\"))"},
        {GitHubListScope::branch(""), R"(branch(""))"},
    };
    for (const auto& [scope, text] : cases)
        EXPECT_EQ(scope.text(), text);
}

TEST(GitHubListScope, EqualityAndHashing) {
    std::unordered_set<GitHubListScope> scopes{GitHubListScope::branch("a"), GitHubListScope::branch("a"),
                                               GitHubListScope::branch("b"), GitHubListScope::mine(),
                                               GitHubListScope::open()};
    // Five values go in and the two equal branches collapse into one, leaving 4.
    EXPECT_EQ(scopes.size(), 4u);
    EXPECT_NE(GitHubListScope::mine(), GitHubListScope::open());
}

} // namespace
