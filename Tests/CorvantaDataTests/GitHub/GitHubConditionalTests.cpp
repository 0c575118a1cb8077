/*
 * Covers the REST side of the client: conditional requests with ETags, the splitting of headers
 * from the body, percent-encoding, and the decoding of pull request rows. conditionalGet runs gh
 * with the headers included and reads the status line to tell an unchanged answer from a changed
 * one or a failure. branchPullRequests builds the path from the recorded origin and the owner a
 * branch pushes to, then answers in the same form. The decoder takes such a body and either reads
 * the whole list or returns none of it.
 */
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// The head parameter is "acme:feature/x" encoded. The same string is the path that
// branchPullRequests is expected to build further down.
const std::string path = "repos/acme/tool/pulls?state=all&per_page=10&head=acme%3Afeature%2Fx";

TEST(GitHubConditionalTests, sendsTheHeldETagOnlyWhenThereIsOne) {
    GhStandIn standIn;
    testing::TemporaryDirectory repository;
    // Its origin as the user recorded it: gh asks about it from its mirror.
    auto mirror = standIn.record(repository.string());
    standIn.answer({"api", "--include", "*"}, "HTTP/2.0 200 OK\r\nEtag: \"a\"\r\n\r\n[]");
    // gh exits with 1 on a 304, so the exit status alone would make an unchanged answer look like
    // a failure.
    standIn.answer({"api", "--include", "--header", "*", "*"}, "HTTP/2.0 304 Not Modified\r\n\r\n", 1,
                   "gh: HTTP 304");
    auto client = standIn.client();

    auto fresh = client.conditionalGet(path, std::nullopt, repository.string());
    auto again = client.conditionalGet(path, "W/\"abc\"", repository.string());
    // An empty tag is still a tag: only nullopt leaves the header out, so this call sends
    // "If-None-Match: " with nothing after it.
    auto empty = client.conditionalGet(path, "", repository.string());

    EXPECT_EQ(fresh, ConditionalAnswer::changed("[]", "\"a\""));
    EXPECT_TRUE(again.isUnchanged());
    EXPECT_TRUE(empty.isUnchanged());
    EXPECT_EQ(standIn.arguments(), (std::vector<Words>{
                                       {"api", "--include", path},
                                       {"api", "--include", "--header", "If-None-Match: W/\"abc\"", path},
                                       {"api", "--include", "--header", "If-None-Match: ", path},
                                   }));
    EXPECT_EQ(standIn.runs()[0].directory, mirror);
    EXPECT_EQ(standIn.runs()[0].repository, "acme/tool");
}

TEST(GitHubConditionalTests, readsTheStatusLineAndTheETag) {
    struct Case {
        std::string what;
        std::string output;
        int status;
        ConditionalAnswer expected;
    };
    // The status comes from the first line that is not empty, so a 304 in a later header or in the
    // body does not count. The ETag header is found in any capitalisation, blanks and tabs around
    // its value are cut, the W/ prefix stays, and the first of several is used. Without a blank
    // line there is no header section: the whole output becomes the body and the ETag in it is not
    // read.
    const std::vector<Case> cases{
        {"304 with a failing exit", "HTTP/2.0 304 Not Modified\n", 1, ConditionalAnswer::unchanged()},
        {"304 after leading line feeds", "\n\nHTTP/2.0 304 Not Modified\r\n\r\n", 1,
         ConditionalAnswer::unchanged()},
        {"304 only further down", "HTTP/2.0 200 OK\r\nX-Note: 304\r\n\r\n[{\"title\":\" 304\"}]", 0,
         ConditionalAnswer::changed("[{\"title\":\" 304\"}]", std::nullopt)},
        {"a weak tag in any capitalisation",
         "HTTP/2.0 200 OK\r\nContent-Type: application/json\r\nETAG: \t W/\"abc\" \r\n\r\n[]", 0,
         ConditionalAnswer::changed("[]", "W/\"abc\"")},
        {"line feeds only", "HTTP/2.0 200 OK\nEtag: \"x\"\n\n[]\n", 0,
         ConditionalAnswer::changed("[]\n", "\"x\"")},
        {"the first ETag wins", "HTTP/2.0 200 OK\nEtag: \"1\"\nEtag: \"2\"\n\n[]", 0,
         ConditionalAnswer::changed("[]", "\"1\"")},
        {"no blank line", "HTTP/2.0 200 OK\r\nEtag: \"x\"", 0,
         ConditionalAnswer::changed("HTTP/2.0 200 OK\r\nEtag: \"x\"", std::nullopt)},
    };
    for (const auto& [what, output, status, expected] : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer({"api", "--include", path}, output, status);
        EXPECT_EQ(standIn.client().conditionalGet(path, std::nullopt, repository), expected) << what;
    }
}

TEST(GitHubConditionalTests, anyOtherFailureIsACommandErrorNamingThePath) {
    struct Case {
        std::string output;
        int status;
    };
    // Success with no output, or with line feeds alone, has no status line to read and is an error
    // as well. It keeps the exit status 0, so a CommandError here does not imply a failing exit.
    for (const auto& [output, status] :
         std::vector<Case>{{"HTTP/2.0 404 Not Found\r\n\r\n{}", 1}, {"", 0}, {"\n\n", 0}}) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer({"api", "--include", path}, output, status, "gh: Not Found (HTTP 404)");
        try {
            standIn.client().conditionalGet(path, std::nullopt, repository);
            FAIL() << "expected CommandError for " << output;
        } catch (const CommandError& error) {
            // The error names the path but leaves out the --include that was really passed to gh.
            EXPECT_EQ(error.command, "gh api " + path);
            EXPECT_EQ(error.result.status, status);
        }
    }
    GhStandIn offline;
    auto offlineRepository = offline.repository();
    // A held tag does not turn being offline into "unchanged"; the caller gets the error.
    EXPECT_THROW(offline.client(false).conditionalGet(path, "x", offlineRepository), OfflineError);
}

TEST(GitHubConditionalTests, splitsHeadersFromTheBody) {
    struct Case {
        std::string text;
        GitHubClient::HeadersAndBody expected;
    };
    const std::vector<Case> cases{
        {"HTTP/2.0 200 OK\r\nA: 1\r\n\r\nbody\r\n\r\nmore",
         {{"HTTP/2.0 200 OK", "A: 1"}, "body\r\n\r\nmore"}},
        {"HTTP/2.0 200 OK\nA: 1\n\n body ", {{"HTTP/2.0 200 OK", "A: 1"}, " body "}},
        {"S\r\nA: 1\vB: 2\fC: 3\u2028D: 4\r\rE: 5\n\nx",
         {{"S", "A: 1", "B: 2", "C: 3", "D: 4", "E: 5"}, "x"}},
        {"no separator\nat all", {{}, "no separator\nat all"}},
        {"", {{}, ""}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GitHubClient::splitHeaders(text), expected) << text;
}

TEST(GitHubConditionalTests, percentEncodesAllButLettersMarksAndDigits) {
    // Stricter on ASCII than githubnames::pathEncoded, since the slash, underscore, hyphen and dot
    // are escaped too.
    EXPECT_EQ(GitHubClient::percentEncoded("acme:feature/x_y-z.1"), "acme%3Afeature%2Fx%5Fy%2Dz%2E1");
    // Letters and digits outside ASCII are kept, where pathEncoded would escape their bytes.
    EXPECT_EQ(GitHubClient::percentEncoded("ünï/日本語١"), "ünï%2F日本語١");
    EXPECT_EQ(GitHubClient::percentEncoded("a b&c=d%"), "a%20b%26c%3Dd%25");
    EXPECT_EQ(GitHubClient::percentEncoded("e\u0301"), "e\u0301"); // a combining mark stays
    // A byte that is not valid UTF-8 can't be a letter, so it is escaped by its own value.
    EXPECT_EQ(GitHubClient::percentEncoded("\xff"), "%FF");
}

TEST(GitHubConditionalTests, listsABranchsPullRequestsUnderTheOwnerItPushesTo) {
    testing::GitSandbox sandbox;
    auto repository = sandbox.makeRepository("tool");
    sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/tool.git"});
    sandbox.record(repository.path); // as the user recorded it
    // Ties feature/y to the fork. Its list is still read from acme/tool, and only the head
    // changes, to octocat%3Afeature%2Fy.
    sandbox.recordFork(repository.path, "octocat", "git@github.com:octocat/tool.git", "feature/y");
    // What the repository's own settings say chooses nothing: the agent writes them.
    sandbox.git(repository.path, {"remote", "add", "elsewhere", "git@github.com:elsewhere/tool.git"});
    // Set for feature/x, whose expected head below still names acme and not elsewhere.
    sandbox.git(repository.path, {"config", "branch.feature/x.pushremote", "elsewhere"});
    // Both origins as the user recorded them: one not on GitHub, and one that would steer the REST
    // path elsewhere, which counts as no GitHub remote.
    auto local = sandbox.makeRepository("local");
    sandbox.git(local.path, {"remote", "add", "origin", sandbox.makeBareRemote("local.git")});
    sandbox.record(local.path);
    auto steering = sandbox.makeRepository("steering");
    // Placed in the path unchecked, this would give "repos/acme/..?per_page=1#/pulls": the dots
    // climb a level, and the rest becomes a query and a fragment.
    sandbox.git(steering.path, {"remote", "add", "origin", "https://github.com/acme/..?per_page=1#"});
    sandbox.record(steering.path);
    // One whose origin was never recorded is refused, saying why.
    auto unrecorded = sandbox.makeRepository("unrecorded");
    sandbox.git(unrecorded.path, {"remote", "add", "origin", "https://github.com/acme/other.git"});
    GhStandIn standIn;
    standIn.answer({"api", "--include", "*"}, "HTTP/2.0 200 OK\r\nEtag: \"e\"\r\n\r\n[]");
    auto client = standIn.client();

    EXPECT_EQ(client.branchPullRequests(repository.path, "feature/x", std::nullopt),
              ConditionalAnswer::changed("[]", "\"e\""));
    client.branchPullRequests(repository.path, "feature/y", std::nullopt);
    EXPECT_EQ(
        standIn.arguments(),
        (std::vector<Words>{
            {"api", "--include", path},
            {"api", "--include", "repos/acme/tool/pulls?state=all&per_page=10&head=octocat%3Afeature%2Fy"},
        }));

    // The loop variable hides the constant path used above; here it is a folder.
    for (const auto& path : {local.path, steering.path}) {
        try {
            client.branchPullRequests(path, "feature/x", std::nullopt);
            FAIL() << "expected CommandError for " << path;
        } catch (const CommandError& error) {
            // The client makes this error itself, without a gh run behind it, so the command is a
            // description and the result is filled in by hand.
            EXPECT_EQ(error.command, "pulls for feature/x");
            EXPECT_EQ(error.result, (ProcessResult{1, "", "No GitHub remote", false}));
        }
    }
    try {
        client.branchPullRequests(unrecorded.path, "feature/x", std::nullopt);
        // A different type from the CommandError above, so callers can tell an origin that was
        // never recorded from one that is not on GitHub.
        FAIL() << "expected the refusal for " << unrecorded.path;
    } catch (const RepositoryMirror::Unrecorded& refused) {
        EXPECT_TRUE(std::string(refused.what())
                        .starts_with("This repository has no recorded GitHub origin: " + unrecorded.path))
            << refused.what();
    }
    // Both runs belong to the two successful calls; the three refusals happened before gh was
    // started.
    EXPECT_EQ(standIn.runs().size(), 2u);
}

TEST(GitHubConditionalTests, decodesRESTPullRequestRows) {
    // The first row mixes values that need translating: a closed state with a merge time, a null
    // draft and an empty auto_merge object. The second leaves out most optional fields and puts
    // its stack position beyond the stack's size.
    const std::string rows = R"([
        {"number":5,"title":"Stacked","html_url":"https://github.com/acme/tool/pull/5","state":"closed",
         "head":{"ref":"feature/b","sha":"bbb"},"base":{"ref":"feature/a","sha":"aaa"},"body":null,
         "user":{"login":"octocat"},"draft":null,"auto_merge":{},"merged_at":"2024-05-04T12:00:00Z",
         "closed_at":"2024-05-04T12:00:00Z","labels":[{"name":"docs"},{"name":"Alpha"},{"name":"chore"}],
         "requested_reviewers":[{"login":"Copilot"},{"login":"copilot-pull-request-reviewer[bot]"}],
         "stack":{"size":3,"position":2}},
        {"number":6,"title":"Plain","html_url":"u6","state":"open","head":{"ref":"h"},"base":{"ref":"main"},
         "auto_merge":null,"stack":{"size":3,"position":4}}
    ])";
    auto summaries = GitHubClient::summariesFromRESTJSON(rows);
    // The rows are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(summaries.size(), 2u);

    PullRequestSummary stacked;
    stacked.number = 5;
    stacked.title = "Stacked";
    stacked.url = "https://github.com/acme/tool/pull/5";
    stacked.headBranch = "feature/b";
    stacked.baseBranch = "feature/a";
    stacked.headCommit = "bbb";
    // REST reports a merged pull request as closed; the merge time is what turns it into MERGED.
    stacked.state = "MERGED";
    // An auto_merge object means it is switched on even when empty; only null, or no field at all,
    // would mean off.
    stacked.hasAutomerge = true;
    stacked.author = "octocat";
    stacked.closedAt = Date::fromUtc(2024, 5, 4, 12);
    // Sorted, where the row gave docs, Alpha, chore.
    stacked.labels = {"Alpha", "chore", "docs"};
    stacked.awaitsCopilotReview = true;
    // Position comes before size here, the reverse of the JSON, and the branch is the row's base.
    stacked.stackStanding = StackStanding{2, 3, "feature/a"};
    EXPECT_EQ(summaries[0], stacked);

    // Upper-cased from "open". The checks below show that a missing draft, a null auto_merge or a
    // head without a commit leaves a default and does not reject the row.
    EXPECT_EQ(summaries[1].state, "OPEN");
    EXPECT_FALSE(summaries[1].hasAutomerge);
    EXPECT_FALSE(summaries[1].isDraft);
    EXPECT_EQ(summaries[1].headCommit, std::nullopt);
    EXPECT_EQ(summaries[1].stackStanding, std::nullopt);
}

TEST(GitHubConditionalTests, aStackStandingNeedsAPlaceInsideTheStack) {
    struct Case {
        std::string stack;
        bool hasStanding;
    };
    // Positions count from 1 up to and including the size, so 3 of 3 is valid while 0 and 4 are
    // not. A missing size also means no standing. The row itself survives in these cases, unlike
    // the bad rows of the next test.
    for (const auto& [stack, hasStanding] : std::vector<Case>{{R"({"size":3,"position":1})", true},
                                                              {R"({"size":3,"position":3})", true},
                                                              {R"({"size":3,"position":0})", false},
                                                              {R"({"size":3,"position":4})", false},
                                                              {R"({"position":1})", false},
                                                              {"null", false}}) {
        auto text =
            R"([{"number":1,"title":"t","html_url":"u","state":"open","head":{"ref":"h"},"base":{"ref":"b"},)"
            R"("stack":)" +
            stack + "}]";
        auto summaries = GitHubClient::summariesFromRESTJSON(text);
        ASSERT_EQ(summaries.size(), 1u) << stack;
        EXPECT_EQ(summaries[0].stackStanding.has_value(), hasStanding) << stack;
    }
}

TEST(GitHubConditionalTests, oneBadRESTRowEmptiesTheList) {
    const std::string good =
        R"({"number":1,"title":"t","html_url":"u","state":"open","head":{"ref":"h"},"base":{"ref":"b"}})";
    // The rows lack a head, a head branch or a state, or have a draft flag that is a string or a
    // merge time with fractions of a second. A draft may be null or absent, but a value of the
    // wrong type is an error. The good row comes first, so an empty result shows that rows already
    // read are dropped too.
    for (
        const std::string bad : {
            R"({"number":2,"title":"t","html_url":"u","state":"open","base":{"ref":"b"}})",
            R"({"number":2,"title":"t","html_url":"u","state":"open","head":{"sha":"x"},"base":{"ref":"b"}})",
            R"({"number":2,"title":"t","html_url":"u","head":{"ref":"h"},"base":{"ref":"b"}})",
            R"({"number":2,"title":"t","html_url":"u","state":"open","head":{"ref":"h"},"base":{"ref":"b"},"draft":"no"})",
            R"({"number":2,"title":"t","html_url":"u","state":"open","head":{"ref":"h"},"base":{"ref":"b"},"merged_at":"2024-05-04T12:00:00.1Z"})",
        })
        EXPECT_TRUE(GitHubClient::summariesFromRESTJSON("[" + good + "," + bad + "]").empty()) << bad;
    // The good row passes alone, so the empty lists above are due to the bad rows.
    EXPECT_EQ(GitHubClient::summariesFromRESTJSON("[" + good + "]").size(), 1u);
    EXPECT_TRUE(GitHubClient::summariesFromRESTJSON("").empty());
}

} // namespace
} // namespace corvanta
