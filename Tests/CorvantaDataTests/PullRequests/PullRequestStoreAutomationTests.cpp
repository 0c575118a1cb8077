/*
 * Exercises marking a review thread for resolution on a push, and turning a chosen review bot into
 * the repository's default. A mark reads the pull request, then its threads, then the pull request
 * again, and is stored with the head and last comment it was made against. If any of that no
 * longer fits, the store refuses and writes nothing. The tests script the answers of gh, act
 * through the store and then look at the metadata document, which is where the state lives between
 * stores.
 */
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StoreFixture;
using testing::viewJSON;
using testing::viewWords;
using testing::Words;
using testing::conversationCalls::threadsWords;

// One text serves for every refused mark below, whichever condition failed.
const std::string changed = "The pull request changed. Refresh before marking this conversation.";

// Builds a single page with one thread, T1, that has two comments. `lastComment` is pasted in as
// raw JSON, so a test can leave out its id.
std::string threadsAnswer(bool resolved, const std::string& lastComment) {
    return std::string(
               R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},)"
               R"("nodes":[{"id":"T1","isResolved":)") +
           (resolved ? "true" : "false") + R"(,"path":"a.cpp","line":3,"comments":{"nodes":[)" +
           R"({"id":"c1","author":{"login":"ann","type":"User"},"body":"Why?"},)" + lastComment +
           "]}}]}}}}}]";
}

// The id c2 is what a successful mark must record, not c1 of the comment before it.
const std::string lastWithID = R"({"id":"c2","author":{"login":"bob","type":"User"},"body":"Fixed"})";

// Runs the stand-in's gh and, after the thread read, lets a push land: the next "pr view" answers
// with another head.
class PushAfterThreads : public ProcessRunner {
public:
    // `answer` is the file that holds the scripted output for "pr view"; overwriting it changes
    // what the next such call returns.
    PushAfterThreads(std::shared_ptr<ProcessRunner> inner, std::filesystem::path answer)
        : inner_(std::move(inner)), answer_(std::move(answer)) {}
    using ProcessRunner::run;
    // Every command still goes to the wrapped runner. The using declaration above keeps the base
    // class's other overloads of run visible, which this override would otherwise hide.
    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>& directory,
                      const Environment& environment, std::optional<std::int64_t> limit,
                      std::stop_token stop) override {
        // The inner run has to finish before the file is rewritten: the first view and the threads
        // belong to head "aaa", and only a later view sees "pushed".
        auto result = inner_->run(command, directory, environment, limit, std::move(stop));
        if (std::find(command.begin(), command.end(), "graphql") != command.end())
            testing::writeFile(answer_.string(), viewJSON(12, "feature/x", "pushed"));
        return result;
    }

private:
    std::shared_ptr<ProcessRunner> inner_;
    std::filesystem::path answer_;
};

TEST(PullRequestStoreAutomationTests, marksAThreadAgainstTheHeadAndItsLastComment) {
    StoreFixture fixture;
    fixture.gh.answer(viewWords(12), viewJSON(12, "feature/x", "aaa"));
    fixture.gh.answer(threadsWords, threadsAnswer(false, lastWithID));
    auto store = fixture.store();
    // Set after the store was made, yet the new record takes its reviewer and bot from here, so
    // the defaults are read when the mark is made.
    fixture.change([&](AppMetadata& metadata) {
        metadata.repositoryFeedbackDefaults[fixture.path()] =
            RepositoryFeedbackDefaults{AgentKind::codexCLI, ReviewBot::codeRabbit};
    });

    store.toggleResolveOnPush(fixture.path(), 12, "T1");
    // The record is filed under the pull request's URL; the local repository path is a field
    // inside it.
    auto automation = fixture.document().pullRequestAutomation.at("https://github.com/acme/tool/pull/12");
    // The mark holds the head "aaa" and the last comment "c2", which tie it to what was on GitHub
    // at that moment. Its flag starts as false.
    EXPECT_EQ(automation.resolutions,
              (PendingThreadResolutions{{"T1", PendingThreadResolution{"aaa", "c2", false}}}));
    EXPECT_EQ(automation.reviewer, AgentKind::codexCLI);
    EXPECT_EQ(automation.preferredReviewBot, ReviewBot::codeRabbit);
    EXPECT_EQ(automation.repositoryPath, fixture.path());
    EXPECT_TRUE(store.pendingResolution(fixture.path(), "T1", 12));
    // Without a number the thread is looked for across the repository's pull requests; a wrong
    // number or another path finds nothing.
    EXPECT_TRUE(store.pendingResolution(fixture.path(), "T1", std::nullopt));
    EXPECT_FALSE(store.pendingResolution(fixture.path(), "T1", 13));
    EXPECT_FALSE(store.pendingResolution("/elsewhere", "T1", std::nullopt));

    // Unmarking asks GitHub nothing, even offline.
    auto runs = fixture.gh.runs().size();
    fixture.online = false;
    // A second store finds the mark the first one made, so this toggle removes it, and the first
    // store sees it gone. Both work on the same document rather than on a copy of their own.
    fixture.store().toggleResolveOnPush(fixture.path(), 12, "T1");
    EXPECT_EQ(fixture.gh.runs().size(), runs);
    EXPECT_FALSE(store.pendingResolution(fixture.path(), "T1", std::nullopt));
    // With the mark gone, the same call means marking again. That needs GitHub, so being offline
    // is now an error.
    EXPECT_THROW(fixture.store().toggleResolveOnPush(fixture.path(), 12, "T1"), OfflineError);
}

// Each case spoils one condition of a successful mark: the pull request must be open, and the
// thread must exist, be unresolved and end in a comment with an id. Without that id the mark would
// have nothing to compare later comments with.
TEST(PullRequestStoreAutomationTests, refusesAMarkWhenThePullRequestChanged) {
    struct Case {
        std::string what;
        std::string view;
        std::string threads;
    };
    const std::vector<Case> cases{
        {"merged", viewJSON(12, "feature/x", "aaa", "MERGED"), threadsAnswer(false, lastWithID)},
        {"closed", viewJSON(12, "feature/x", "aaa", "CLOSED"), threadsAnswer(false, lastWithID)},
        {"already resolved", viewJSON(12, "feature/x", "aaa"), threadsAnswer(true, lastWithID)},
        {"last comment without id", viewJSON(12, "feature/x", "aaa"),
         threadsAnswer(false, R"({"author":{"login":"bob","type":"User"},"body":"Fixed"})")},
        {"thread gone", viewJSON(12, "feature/x", "aaa"),
         R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[]}}}}}])"},
    };
    for (const auto& test : cases) {
        StoreFixture fixture;
        fixture.gh.answer(viewWords(12), test.view);
        fixture.gh.answer(threadsWords, test.threads);
        // Reaching the line after the call means the mark was accepted. Another type of exception
        // is not caught here and fails the test as well.
        try {
            fixture.store().toggleResolveOnPush(fixture.path(), 12, "T1");
            ADD_FAILURE() << "expected a refusal: " << test.what;
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), changed) << test.what;
        }
        // A refusal must not leave an empty record behind either.
        EXPECT_TRUE(fixture.document().pullRequestAutomation.empty()) << test.what;
    }
}

// The thread read cannot tell which head it belongs to, so the store reads the pull request again
// afterwards. Here the first view says "aaa" and the second "pushed", and the mark is refused.
TEST(PullRequestStoreAutomationTests, refusesAMarkWhenAPushLandsBetweenTheTwoReads) {
    StoreFixture fixture;
    fixture.gh.answer(viewWords(12), viewJSON(12, "feature/x", "aaa"));
    fixture.gh.answer(threadsWords, threadsAnswer(false, lastWithID));
    // The path points at the first scripted answer, the one for "pr view", so the two answer calls
    // above must stay in this order.
    auto runner = std::make_shared<PushAfterThreads>(fixture.gh.client().runner,
                                                     fixture.gh.scratch() / "answers/answer-0001/stdout");
    // Built by hand so that its client runs through the wrapper while it still shares the
    // fixture's document and clock.
    PullRequestStore store(
        GitHubClient(runner, [] { return true; }), fixture.metadata(), [] { return false; },
        [&] { return fixture.clock; });
    try {
        store.toggleResolveOnPush(fixture.path(), 12, "T1");
        ADD_FAILURE() << "expected a refusal";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), changed);
    }
    auto arguments = fixture.gh.arguments();
    // Stops the test before front and back are taken from an empty list. Three is the least for
    // view, threads, view.
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(arguments.front(), viewWords(12));
    EXPECT_EQ(arguments.back(), viewWords(12));
    EXPECT_TRUE(fixture.document().pullRequestAutomation.empty());
}

// A default is written only when the update changes which bot is in effect. The pull request's own
// record is created in any case, even by a change that does nothing.
TEST(PullRequestStoreAutomationTests, aBotChoiceBecomesTheRepositoryDefault) {
    struct Case {
        std::string what;
        std::function<void(PullRequestAutomation&)> change;
        // No value means the repository must have no entry at all, not an entry with empty fields.
        std::optional<RepositoryFeedbackDefaults> defaults;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](PullRequestAutomation&) {}, std::nullopt},
        {"coderabbit chosen", [](PullRequestAutomation& a) { a.preferredReviewBot = ReviewBot::codeRabbit; },
         RepositoryFeedbackDefaults{std::nullopt, ReviewBot::codeRabbit}},
        {"coderabbit by both fields",
         [](PullRequestAutomation& a) {
             // Both fields lead to the same bot, so together they still give one default, with no
             // agent in it.
             a.codeRabbitEnabled = true;
             a.preferredReviewBot = ReviewBot::codeRabbit;
         },
         RepositoryFeedbackDefaults{std::nullopt, ReviewBot::codeRabbit}},
    };
    for (const auto& test : cases) {
        // A new document for each case, or a default written by one would still be there in the
        // next.
        StoreFixture fixture;
        auto summary = testing::openSummary(5, "feature/x", "aaa");
        fixture.store().updateAutomation("/r", summary, test.change);
        auto document = fixture.document();
        EXPECT_TRUE(document.pullRequestAutomation.contains(PullRequestAutomation::key(summary.url)))
            << test.what;
        // A missing entry is turned into an empty optional, so one comparison covers both
        // outcomes.
        auto found = document.repositoryFeedbackDefaults.find("/r");
        EXPECT_EQ(found == document.repositoryFeedbackDefaults.end() ? std::nullopt
                                                                     : std::optional(found->second),
                  test.defaults)
            << test.what;
    }

    // A record whose CodeRabbit flag already chose CodeRabbit: naming it changes nothing.
    StoreFixture fixture;
    auto summary = testing::openSummary(5, "feature/x", "aaa");
    auto store = fixture.store();
    // Sets only the flag, which is already a choice of bot and may write a default of its own. The
    // defaults are therefore cleared before the second update, and whatever is found afterwards
    // can only come from that one.
    store.updateAutomation("/r", summary, [](PullRequestAutomation& a) { a.codeRabbitEnabled = true; });
    fixture.change([](AppMetadata& metadata) { metadata.repositoryFeedbackDefaults.clear(); });
    store.updateAutomation("/r", summary,
                           [](PullRequestAutomation& a) { a.preferredReviewBot = ReviewBot::codeRabbit; });
    EXPECT_TRUE(fixture.document().repositoryFeedbackDefaults.empty());
}

} // namespace
} // namespace corvanta
