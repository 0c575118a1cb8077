#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/GitHub/GitHubInputError.h"
#include "CorvantaData/GitHub/GitHubNames.h"
#include "CorvantaData/GitHub/ThreadDecodeError.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;
using Comment = ReviewThreadComment;

// Compared as a single argument, so even a change of spacing in the client's query breaks the
// match. `gh --paginate` follows the outer `pageInfo` through `$endCursor`; the inner
// `comments(last: 100)` is not paged, so a longer thread arrives with just its newest 100
// comments.
const std::string threadsQuery =
    "query=query($owner: String!, $name: String!, $number: Int!, $endCursor: String) { "
    "repository(owner: $owner, name: $name) { pullRequest(number: $number) { reviewThreads(first: 100, "
    "after: $endCursor) { pageInfo { hasNextPage endCursor } nodes { id isResolved path line "
    "comments(last: 100) { nodes { id author { login type: __typename } body } } } } } } }";
// Here the comments themselves are the paged list, read from the first one on, so the pages joined
// in order give the whole thread. The alias puts `__typename` under `type`, the key the decoder
// reads for an author.
const std::string commentsQuery =
    "query=query($id: ID!, $endCursor: String) { node(id: $id) { ... on PullRequestReviewThread { "
    "comments(first: 100, after: $endCursor) { pageInfo { hasNextPage endCursor } nodes { id author { "
    "login type: __typename } body } } } } }";

// `-f` sends text as it stands, while `-F` turns digits into a number, which `$number: Int!`
// requires.
Words threadsWords(const std::string& owner, const std::string& name, int number) {
    return {"api", "graphql",        "--paginate", "--slurp",      "-f", threadsQuery,
            "-f",  "owner=" + owner, "-f",         "name=" + name, "-F", "number=" + std::to_string(number)};
}

Words commentsWords(const std::string& id) {
    return {"api", "graphql", "--paginate", "--slurp", "-f", commentsQuery, "-f", "id=" + id};
}

// `--cache 60s` lets `gh` answer a repeated request from its own cache for a minute.
const Words restWords{"api", "repos/{owner}/{repo}/pulls/7/comments?per_page=100", "--cache", "60s"};

// Comment nodes "c<first>" … "c<first + count - 1>", written by octocat.
std::string commentNodes(int first, int count) {
    std::string nodes;
    for (int index = first; index < first + count; ++index) {
        if (index > first)
            nodes += ",";
        nodes += R"({"id":"c)" + std::to_string(index) + R"(","author":{"login":"octocat","type":"User"},)" +
                 R"("body":"comment )" + std::to_string(index) + R"("})";
    }
    return nodes;
}

// The first comment's number shows which part of a thread was delivered: 151 with a count of 100
// yields c151 to c250.
std::string threadNode(const std::string& id, int firstComment, int comments) {
    return R"({"id":")" + id + R"(","isResolved":false,"path":"src/a.cpp","line":3,"comments":{"nodes":[)" +
           commentNodes(firstComment, comments) + "]}}";
}

std::string threadsPage(const std::string& nodes) {
    return R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"pageInfo":{"hasNextPage":false},"nodes":[)" +
           nodes + "]}}}}}";
}

std::string commentsPage(int first, int count) {
    return R"({"data":{"node":{"comments":{"nodes":[)" + commentNodes(first, count) + "]}}}}";
}

// A comment without an ID becomes "-", which can't equal any "c<number>" and so shows up in the
// comparison.
std::vector<std::string> commentIDs(const ReviewThread& thread) {
    std::vector<std::string> ids;
    for (const auto& comment : thread.comments)
        ids.push_back(comment.id.value_or("-"));
    return ids;
}

std::vector<std::string> expectedIDs(int first, int count) {
    std::vector<std::string> ids;
    for (int index = first; index < first + count; ++index)
        ids.push_back("c" + std::to_string(index));
    return ids;
}

// A repository whose origin is acme/tool on GitHub.
struct GitHubRepository {
    testing::GitSandbox sandbox;
    // Has to stay below `sandbox`: members are initialised in declaration order, and this one
    // calls into the sandbox.
    Repository repository = sandbox.makeRepository("tool");
    GitHubRepository() {
        // This address supplies the owner `acme` and the name `tool` that the expected thread
        // queries contain.
        sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/tool.git"});
        sandbox.record(repository.path); // as the user recorded it
    }
};

TEST(GitHubThreadsTests, decodesEveryPageIntoThreads) {
    // Collects the gaps the decoder has to bear: null entries among threads and comments are
    // dropped, a null author becomes "unknown", and a line that is null or absent becomes no line.
    // Bodies keep their surrounding white space.
    const std::string page1 = R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[
        {"id":"T1","isResolved":true,"path":"a.cpp","line":4,"comments":{"nodes":[
            {"id":"C1","author":{"login":"copilot-pull-request-reviewer","type":"Bot"},"body":"  Use a span.\n"},
            null,
            {"author":null,"body":"me too"}]}},
        null,
        {"id":"T2","isResolved":false,"path":"b.cpp","line":null,"comments":{"nodes":[]}}]}}}}})";
    const std::string page2 = R"({"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[
        {"id":"T3","isResolved":false,"path":"c.cpp","comments":{"nodes":[{"id":"C3","author":{"login":"ann"},"body":"x"}]}}]}}}}})";
    const std::vector<ReviewThread> expected{
        ReviewThread::make("T1", "a.cpp", 4, true,
                           {Comment::make("copilot-pull-request-reviewer", "  Use a span.\n", "C1", "Bot"),
                            Comment::make("unknown", "me too")}),
        ReviewThread::make("T2", "b.cpp", std::nullopt, false, {}),
        ReviewThread::make("T3", "c.cpp", std::nullopt, false, {Comment::make("ann", "x", "C3")}),
    };

    // Threads come out in page order, and white space around the list does no harm.
    EXPECT_EQ(GitHubClient::threads("\n [" + page1 + "," + page2 + "]\n"), expected);
    // Without --slurp gh prints the one page as it is.
    auto single = GitHubClient::threads(page1);
    // Two and not three, since the null between T1 and T2 is dropped.
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single[0].resolveID, "T1");
    // A page without the repository or pull request (GitHub found none) adds nothing.
    EXPECT_EQ(
        GitHubClient::threads(
            R"([{"data":{"repository":null}},{"data":{"repository":{"pullRequest":null}}},)" + page2 + "]"),
        std::vector<ReviewThread>{expected[2]});
}

TEST(GitHubThreadsTests, anAnswerThatCannotBeReadSaysWhy) {
    const std::string didNotDecode = "reviewThreads answer did not decode: ";
    const std::string noData = "the reviewThreads answer carried no data";
    struct Case {
        std::string answer;
        std::string message; // the message, or its beginning when it ends in ": "
    };
    // Two kinds of failure: text that does not parse or lacks a required key, and well-formed JSON
    // without data. A null `repository` still counts as data, but an empty list, a null `data` or
    // a page without the key does not.
    const std::vector<Case> cases{
        {"gh: HTTP 502", didNotDecode},
        {"", didNotDecode},
        {R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[{"id":"T","path":"a","comments":{"nodes":[]}}]}}}}}])",
         didNotDecode}, // isResolved is required
        {R"([{"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[{"id":"T","isResolved":false,"path":"a","comments":{"nodes":[{"author":{"type":"User"},"body":""}]}}]}}}}}])",
         didNotDecode}, // an author without login
        {"[]", noData},
        {R"([{"data":null,"errors":[{"message":"Could not resolve"}]}])", noData},
        {R"({"errors":[]})", noData},
        // A page without data fails the answer even beside a good one.
        {R"([{"data":{"repository":null}},{}])", noData},
    };
    for (const auto& [answer, message] : cases) {
        try {
            GitHubClient::threads(answer);
            // Carries on with the next case, whereas `FAIL` would leave the whole test.
            ADD_FAILURE() << "expected ThreadDecodeError for " << answer;
        } catch (const ThreadDecodeError& error) {
            std::string text = error.what();
            if (message.ends_with(": "))
                EXPECT_TRUE(text.starts_with(message) && text.size() > message.size()) << text;
            else
                EXPECT_EQ(text, message) << answer;
        }
    }

    // The decoder's own words are cut to 300 characters, counted as people read them: a parser
    // that quotes what it last read names all of a long unfinished text.
    try {
        // 400 letters in a string that is never closed, enough for the parser's message to pass
        // the limit of 300.
        GitHubClient::threads("[\"" + std::string(400, 'k'));
        FAIL() << "expected ThreadDecodeError";
    } catch (const ThreadDecodeError& error) {
        std::string_view text = error.what();
        ASSERT_TRUE(text.starts_with(didNotDecode));
        // The limit applies to the decoder's words alone; the prefix comes on top, so the whole
        // message is longer than 300 characters.
        EXPECT_EQ(unicode::graphemeCount(text.substr(didNotDecode.size())), 300u);
    }
}

TEST(GitHubThreadsTests, readsThreadsAndCompletesThoseThatFilledAPage) {
    GitHubRepository fixture;
    GhStandIn standIn;
    // One thread with 250 comments comes back with its last 100; one with 99 and one with 100 exactly.
    standIn.answer(threadsWords("acme", "tool", 7),
                   "[" + threadsPage(threadNode("LONG", 151, 100) + "," + threadNode("SHORT", 1, 99)) + "," +
                       threadsPage(threadNode("FULL", 1, 100)) + "]");
    // The three pages replace the comments that came with the thread rather than being appended to
    // them: the result is c1 to c250, with c151 to c250 appearing once.
    standIn.answer(commentsWords("LONG"), "[" + commentsPage(1, 100) + "," + commentsPage(101, 100) + "," +
                                              commentsPage(201, 50) + "]");
    // Exactly 100 comments may or may not be all of them, so this thread is asked for again,
    // though nothing new turns up. SHORT with 99 can't have been cut and gets no query; an answer
    // for it is not even registered.
    standIn.answer(commentsWords("FULL"), "[" + commentsPage(1, 100) + "]");

    auto threads = standIn.client().reviewThreads(fixture.repository.path, 7);

    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0].id, "LONG");
    EXPECT_EQ(commentIDs(threads[0]), expectedIDs(1, 250));
    EXPECT_EQ(threads[0].resolveID, "LONG");
    EXPECT_EQ(threads[0].line, 3);
    EXPECT_EQ(commentIDs(threads[1]), expectedIDs(1, 99));
    EXPECT_EQ(commentIDs(threads[2]), expectedIDs(1, 100));
    auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 3u);
    // `gh` runs in the repository's mirror, not in the folder passed in. `canonical` resolves
    // symbolic links so that the two paths compare equal, and it throws if the mirror folder does
    // not exist.
    EXPECT_EQ(runs[0].directory,
              std::filesystem::canonical(RepositoryMirror::pathFor(MirrorSettings{}, fixture.repository.path))
                  .string());
    EXPECT_EQ(runs[0].arguments, threadsWords("acme", "tool", 7));
    EXPECT_EQ(runs[1].arguments, commentsWords("LONG"));
    EXPECT_EQ(runs[2].arguments, commentsWords("FULL"));
}

TEST(GitHubThreadsTests, commentPagesThatCannotBeReadFailTheThreads) {
    GitHubRepository fixture;
    struct Case {
        std::string pages;
        bool decodeError; // the decoder's own error rather than ThreadDecodeError
    };
    // In the third case the first page is good and the second has a null node. The call still
    // fails as a whole, so a caller does not get a thread that is silently missing comments.
    const std::vector<Case> cases{
        {"[]", false},
        {R"([{"data":null}])", false},
        {"[" + commentsPage(1, 100) + R"(,{"data":{"node":null}}])", false},
        {"not json", true},
        {commentsPage(1, 100), true}, // one page, not gh's list of pages
    };
    for (const auto& [pages, decodeError] : cases) {
        GhStandIn standIn;
        standIn.answer(threadsWords("acme", "tool", 7), "[" + threadsPage(threadNode("FULL", 1, 100)) + "]");
        standIn.answer(commentsWords("FULL"), pages);
        try {
            standIn.client().reviewThreads(fixture.repository.path, 7);
            ADD_FAILURE() << "expected a failure for " << pages;
        } catch (const ThreadDecodeError& error) {
            // Both handlers check the flag, so an error of the wrong kind fails the case even
            // though it was caught.
            EXPECT_FALSE(decodeError) << pages;
            EXPECT_STREQ(error.what(), "the review comment pages carried incomplete data");
        } catch (const JsonError&) {
            EXPECT_TRUE(decodeError) << pages;
        }
    }
}

TEST(GitHubThreadsTests, splitsAFullNameAtItsFirstSlash) {
    using Pair = std::optional<std::pair<std::string, std::string>>;
    // A slash at the very start is skipped, so "/acme/tool" still gives `acme` and `tool`.
    // Whatever follows the separating slash belongs to the name, further slashes included. If
    // either side would be empty there is no pair.
    const std::vector<std::pair<std::string, Pair>> cases{
        {"acme/tool", Pair{{"acme", "tool"}}},
        {"acme/tool/extra", Pair{{"acme", "tool/extra"}}},
        {"/acme/tool", Pair{{"acme", "tool"}}},
        {"acme", std::nullopt},
        {"acme/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(githubnames::ownerAndName(name), expected) << name;
}

TEST(GitHubThreadsTests, conversationThreadsFallBackToInlineCommentsWithTheReason) {
    GitHubRepository fixture;
    auto local = fixture.sandbox.makeRepository("local"); // no recorded origin
    const std::string rest = R"([{"id":11,"path":"a.cpp","line":2,"body":"Why?","user":{"login":"ann"}}])";
    // The ID is "rest-" plus the comment's own number. The empty last argument is the resolve ID:
    // inline comments don't say which review thread they belong to.
    const std::vector<ReviewThread> restThreads{
        ReviewThread::make("rest-11", "a.cpp", 2, false, {Comment::make("ann", "Why?")}, std::string())};
    const std::string graphQLThreads = "[" + threadsPage(threadNode("T", 1, 1)) + "]";

    struct Case {
        std::string name;
        std::string path;
        std::optional<std::string> threadsAnswer; // none: gh fails
        std::optional<std::string> completion;    // the completion query's answer, when asked
        ConversationThreads expected;
    };
    // An answer with no threads falls back without a reason, because nothing failed. In the last
    // case the thread itself decoded, but its comments could not be completed, so it is discarded
    // in favour of the inline comments and the completion error becomes the reason.
    const std::vector<Case> cases{
        {"GraphQL threads", fixture.repository.path, graphQLThreads, std::nullopt,
         ConversationThreads{GitHubClient::threads(graphQLThreads), std::nullopt}},
        {"no thread", fixture.repository.path, "[" + threadsPage("") + "]", std::nullopt,
         ConversationThreads{restThreads, std::nullopt}},
        {"no data", fixture.repository.path, R"([{"data":null}])", std::nullopt,
         ConversationThreads{restThreads, "the reviewThreads answer carried no data"}},
        // Nothing at all is asked of GitHub for a repository without a recorded origin.
        {"no name", local.path, std::nullopt, std::nullopt,
         ConversationThreads{{}, "the repository's GitHub name is unknown; is origin set?"}},
        {"gh fails", fixture.repository.path, std::nullopt, std::nullopt,
         ConversationThreads{restThreads, "`gh api graphql --paginate --slurp -f " + threadsQuery +
                                              " -f owner=acme -f name=tool -F number=7` failed (1): "
                                              "gh stand-in: no answer for: " +
                                              "api graphql --paginate --slurp -f " + threadsQuery +
                                              " -f owner=acme -f name=tool -F number=7\n"}},
        {"completion fails", fixture.repository.path, "[" + threadsPage(threadNode("FULL", 1, 100)) + "]",
         "[]", ConversationThreads{restThreads, "the review comment pages carried incomplete data"}},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        if (test.threadsAnswer)
            standIn.answer(threadsWords("acme", "tool", 7), *test.threadsAnswer);
        if (test.completion)
            standIn.answer(commentsWords("FULL"), *test.completion);
        // Registered for every case, "no name" included. That case expects no threads although one
        // is on offer, which shows that the fallback was not used there.
        standIn.answer(restWords, rest);
        EXPECT_EQ(standIn.client().conversationThreads(test.path, 7), test.expected) << test.name;
    }

    // Offline neither path can run: nothing to show, and the reason.
    GhStandIn offline;
    // `client(false)` is the offline client. The reason is that of the GraphQL attempt, and no
    // process is started for either path.
    auto answer = offline.client(false).conversationThreads(fixture.repository.path, 7);
    EXPECT_TRUE(answer.threads.empty());
    EXPECT_EQ(answer.graphQLFailure, OfflineError("gh api graphql").what());
    EXPECT_TRUE(offline.runs().empty());
}

TEST(GitHubThreadsTests, groupsInlineCommentsByTheCommentTheyAnswer) {
    // The reply to 1 comes before it and opens the thread with its own place; 3 answers the reply,
    // and joins the reply's thread, not 1's.
    const std::string answer = R"([
        {"id":2,"in_reply_to_id":1,"path":"a.cpp","line":9,"body":"Agreed.","user":{"login":"bob"}},
        {"id":1,"path":"a.cpp","line":5,"body":"Rename this.","user":{"login":"ann"}},
        {"id":4,"path":"b.cpp","line":null,"original_line":12,"body":null,"user":null},
        {"id":3,"in_reply_to_id":2,"body":"Done"},
        {"id":5}
    ])";
    // The thread key is `in_reply_to_id` if present, otherwise the comment's own ID, and threads
    // appear in the order their keys are first met: 1, 4, 2, 5. Comment 4 has no current line and
    // takes `original_line` 12. Missing paths and bodies become empty text, and a missing user
    // becomes "unknown".
    const std::vector<ReviewThread> expected{
        ReviewThread::make("rest-1", "a.cpp", 9, false,
                           {Comment::make("bob", "Agreed."), Comment::make("ann", "Rename this.")},
                           std::string()),
        ReviewThread::make("rest-4", "b.cpp", 12, false, {Comment::make("unknown", "")}, std::string()),
        ReviewThread::make("rest-2", "", std::nullopt, false, {Comment::make("unknown", "Done")},
                           std::string()),
        ReviewThread::make("rest-5", "", std::nullopt, false, {Comment::make("unknown", "")}, std::string()),
    };
    auto threads = GitHubClient::threadsFromRESTJSON(answer);
    EXPECT_EQ(threads, expected);
    ASSERT_FALSE(threads.empty());
    EXPECT_EQ(threads[0].resolveID, "");

    // One bad comment empties the whole answer: in the fourth text the first comment is fine, but
    // the second lacks an ID. A user without a login and an ID given as text have the same effect.
    for (std::string unreadable : {"", "[]", "{}", R"([{"id":1},{"path":"a.cpp"}])",
                                   R"([{"id":1,"user":{"name":"ann"}}])", R"([{"id":"1"}])"})
        EXPECT_TRUE(GitHubClient::threadsFromRESTJSON(unreadable).empty()) << unreadable;
}

TEST(GitHubThreadsTests, restThreadsAskGhsCacheAndNeverFail) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer(restWords, R"([{"id":1,"path":"a.cpp","line":1,"body":"x","user":{"login":"ann"}}])");
    auto client = standIn.client();
    EXPECT_EQ(client.restThreads(repository, 7).size(), 1u);
    EXPECT_EQ(standIn.arguments(), std::vector<Words>{restWords});

    // A failed command and an offline client both give an empty list, which a caller can't tell
    // from a pull request without inline comments.
    GhStandIn failing;
    auto failingRepository = failing.repository();
    failing.answer(restWords, "", 1, "HTTP 404\n");
    EXPECT_TRUE(failing.client().restThreads(failingRepository, 7).empty());
    EXPECT_TRUE(failing.client(false).restThreads(failingRepository, 7).empty());
}

TEST(GitHubThreadsTests, resolvesAndReopensAThreadByItsID) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    // One pattern serves both mutations, since the query and the ID are a single word each.
    standIn.answer({"api", "graphql", "-f", "*", "-f", "*"}, R"({"data":{}})");
    auto client = standIn.client();
    client.setThreadResolved(repository, "PRRT_1", true);
    client.setThreadResolved(repository, "PRRT_1", false);
    EXPECT_EQ(
        standIn.arguments(),
        (std::vector<Words>{
            {"api", "graphql", "-f",
             "query=mutation($id: ID!) { resolveReviewThread(input: { threadId: $id }) { thread { id } } }",
             "-f", "id=PRRT_1"},
            {"api", "graphql", "-f",
             "query=mutation($id: ID!) { unresolveReviewThread(input: { threadId: $id }) { thread { id } } }",
             "-f", "id=PRRT_1"},
        }));

    // A thread rebuilt from inline comments has no id: nothing is sent.
    EXPECT_THROW(client.setThreadResolved(repository, "", true), GitHubInputError);
    // Still the two runs from above: the empty ID is refused before `gh` is started.
    EXPECT_EQ(standIn.runs().size(), 2u);

    GhStandIn failing;
    auto failingRepository = failing.repository();
    failing.answer({"api", "graphql", "-f", "*", "-f", "*"}, "", 1, "GraphQL: Could not resolve to a node\n");
    EXPECT_THROW(failing.client().setThreadResolved(failingRepository, "PRRT_1", true), CommandError);
    EXPECT_THROW(failing.client(false).setThreadResolved(failingRepository, "PRRT_1", true), OfflineError);
}

} // namespace
} // namespace corvanta
