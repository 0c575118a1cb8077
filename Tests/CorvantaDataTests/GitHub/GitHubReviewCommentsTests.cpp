/*
 * Reviews and conversation comments of a pull request are turned into one list of events here, and
 * these tests check both the parsing and the two gh reads behind it. The static parser takes the
 * JSON pages and drops entries that say nothing. The client runs both reads at the same time, puts
 * reviews before comments, and lets an error from the reviews outrank one from the comments.
 * Failure or a stop request must also end a read that is still running, which the tests prove
 * through process ids that held children write to files.
 */
#include "CorvantaData/GitHub/GitHubClient.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaDomain/Kit/CancellationError.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace corvanta {
namespace {

using testing::GhStandIn;
using Words = std::vector<std::string>;

// gh fills in `{owner}` and `{repo}` itself. `--slurp` wraps the pages of a paginated answer in an
// outer array, which is why the answers in these tests are arrays of arrays.
const Words reviewsWords{"api", "repos/{owner}/{repo}/pulls/12/reviews?per_page=100", "--paginate",
                         "--slurp"};
const Words commentsWords{"api", "repos/{owner}/{repo}/issues/12/comments?per_page=100", "--paginate",
                          "--slurp"};

// Gives only the `user` member without enclosing braces, so callers can splice it into a larger
// object.
std::string user(const std::string& login, const std::string& type) {
    return R"("user":{"login":")" + login + R"(","type":")" + type + R"("})";
}

std::vector<std::int64_t> ids(const std::vector<ReviewComment>& events) {
    std::vector<std::int64_t> found;
    for (const auto& event : events)
        found.push_back(event.id);
    return found;
}

// A held run of the stand-in that was stopped: its process is gone, and it did not wait its time out.
bool wasStopped(const std::filesystem::path& announce) {
    // The announce file holds the child's process id, so it must exist before this is called;
    // `std::stol` throws on an empty text.
    auto pid = static_cast<pid_t>(std::stol(testing::readFile(announce.string())));
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but was not yet waited for still counts as existing, so this also requires the client to
    // have reaped it.
    bool gone = kill(pid, 0) != 0 && errno == ESRCH;
    return gone && !std::filesystem::exists(announce.string() + ".finished");
}

TEST(GitHubReviewCommentsTests, keepsReviewsAndCommentsThatSaySomething) {
    struct Case {
        std::string name;
        std::string row;
        bool kept;
    };
    // An empty `COMMENTED` review is dropped unless it comes from one of the known review bots,
    // and then both the login and the type `Bot` must fit: row 8 has the login but the type
    // `User`. Other states carry meaning without text, so an empty approval stays. Rows without a
    // state stand for conversation comments, which need text.
    const std::vector<Case> cases{
        {"a person's comment review with text",
         R"({"id":1,"state":"COMMENTED","body":"Looks odd.",)" + user("ann", "User") + "}", true},
        {"a person's empty comment review",
         R"({"id":2,"state":"COMMENTED","body":"",)" + user("ann", "User") + "}", false},
        {"a person's blank comment review",
         R"({"id":3,"state":"COMMENTED","body":" \n\t ",)" + user("ann", "User") + "}", false},
        {"Copilot's empty review",
         R"({"id":4,"state":"COMMENTED","body":"",)" + user("copilot-pull-request-reviewer[bot]", "Bot") +
             "}",
         true},
        {"Copilot's login without the suffix",
         R"({"id":5,"state":"COMMENTED",)" + user("copilot-pull-request-reviewer", "Bot") + "}", true},
        {"CodeRabbit's empty review",
         R"({"id":6,"state":"COMMENTED",)" + user("coderabbitai[bot]", "Bot") + "}", true},
        {"another bot's empty review",
         R"({"id":7,"state":"COMMENTED",)" + user("dependabot[bot]", "Bot") + "}", false},
        {"a bot's login on a person's account",
         R"({"id":8,"state":"COMMENTED",)" + user("copilot-pull-request-reviewer", "User") + "}", false},
        {"a bot's review in another state",
         R"({"id":9,"state":"CHANGES_REQUESTED",)" + user("dependabot[bot]", "Bot") + "}", true},
        {"an empty approval", R"({"id":10,"state":"APPROVED","body":"",)" + user("ann", "User") + "}", true},
        {"an empty review without user", R"({"id":11,"state":"COMMENTED"})", false},
        {"a blank conversation comment", R"({"id":12,"body":"  \n",)" + user("ann", "User") + "}", false},
        {"a conversation comment", R"({"id":13,"body":"Ship it",)" + user("ann", "User") + "}", true},
    };
    // Each row is wrapped as a single page with a single entry, so the size is 1 when it is kept
    // and 0 when it is dropped.
    for (const auto& [name, row, kept] : cases)
        EXPECT_EQ(GitHubClient::reviewComments("[[" + row + "]]").size(), kept ? 1u : 0u) << name;
}

TEST(GitHubReviewCommentsTests, fillsEventsFromReviewsAndComments) {
    // Two pages: the first holds two reviews, the second a conversation comment, so the parser has
    // to join pages into one list.
    const std::string answer = R"([[
        {"id":7,"state":"APPROVED","body":"\n\n  Nice work.  \n\n","node_id":"PRR_7","commit_id":"abc",
         "submitted_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T10:00:00Z",)" +
                               user("ann", "User") + R"(},
        {"id":8,"state":"COMMENTED","body":"","commit_id":"abc",)" +
                               user("coderabbitai[bot]", "Bot") + R"(}
    ],[
        {"id":9,"body":"Thanks","node_id":"IC_9","updated_at":"2024-05-03T08:30:00Z"}
    ]])";
    auto events = GitHubClient::reviewComments(answer);
    ASSERT_EQ(events.size(), 3u);
    // `submitted_at` wins over `updated_at`, giving 1 May and not 2 May, and the blank space
    // around the body is trimmed.
    EXPECT_EQ(events[0], (ReviewComment{7, "ann", "Nice work.", "APPROVED", "PRR_7", "User", "abc",
                                        Date::fromUtc(2024, 5, 1, 10)}));
    EXPECT_EQ(events[1], (ReviewComment{8, "coderabbitai[bot]", "", "COMMENTED", std::nullopt, "Bot", "abc",
                                        std::nullopt}));
    // A conversation comment: negated id, no kind or commit, dated when last changed, no author.
    EXPECT_EQ(events[2], (ReviewComment{-9, "unknown", "Thanks", "", "IC_9", std::nullopt, std::nullopt,
                                        Date::fromUtc(2024, 5, 3, 8, 30)}));

    // One unreadable entry fails the whole answer instead of being skipped. The last text holds
    // the smallest 64-bit integer: a comment's id is negated, and 9223372036854775808 is one more
    // than the type can hold, so it must be rejected and not overflow.
    for (std::string unreadable :
         {"", "[]x", R"([{"id":1}])", R"([[{"body":"x"}]])", R"([[{"id":1,"user":{"login":"ann"}}]])",
          R"([[{"id":1,"submitted_at":"yesterday"}]])", R"([[{"id":-9223372036854775808,"body":"x"}]])"})
        EXPECT_THROW(GitHubClient::reviewComments(unreadable), JsonError) << unreadable;
}

TEST(GitHubReviewCommentsTests, readsReviewsThenCommentsSideBySide) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer(reviewsWords, R"([[{"id":1,"state":"APPROVED"}],[{"id":2,"state":"DISMISSED"}]])");
    standIn.answer(commentsWords, R"([[{"id":3,"body":"a"}],[{"id":4,"body":"b"}]])");
    auto events = standIn.client().reviewComments(repository, 12);
    // The order of events is fixed even though the reads overlap: all review pages first, then all
    // comment pages, whose ids 3 and 4 appear negated.
    EXPECT_EQ(ids(events), (std::vector<std::int64_t>{1, 2, -3, -4}));
    auto runs = standIn.arguments();
    // Either read may be recorded first, so the runs are sorted before comparing. The comments'
    // words lead because `issues` sorts before `pulls`.
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<Words>{commentsWords, reviewsWords}));
}

TEST(GitHubReviewCommentsTests, aFailedReviewsReadStopsTheCommentsReadAndWins) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    auto started = standIn.scratch() / "comments-started";
    // The held run writes its process id to `started` and then waits, so the test can tell when it
    // is running and later whether it was ended.
    standIn.hold(commentsWords, started);
    // The reviews fail only once the comments' read is under way, so stopping it has something to end.
    standIn.answerAfter(started, reviewsWords, "", 1, "HTTP 502: Bad Gateway\n");

    try {
        standIn.client().reviewComments(repository, 12);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        // The command identifies the winner: it must be the reviews' own failure, not an error
        // caused by stopping the comments' read.
        EXPECT_EQ(error.command,
                  "gh api repos/{owner}/{repo}/pulls/12/reviews?per_page=100 --paginate --slurp");
    }
    // The call has already returned, so the child must be gone by now; no read may outlive the
    // call that started it.
    EXPECT_TRUE(wasStopped(started));
}

TEST(GitHubReviewCommentsTests, theCommentsErrorComesWhenTheReviewsSucceed) {
    struct Case {
        std::string name;
        std::string reviews;
        int reviewsStatus;
        std::string comments;
        int commentsStatus;
        std::string command; // the failing command, or "" for a decode error
    };
    // The reviews decide first, whether gh failed or its answer does not decode. In the last row
    // the comments' command fails too, yet the decode error of `{` is what comes out. The page
    // `[[]]` is valid and empty, so in the first two rows only the comments can fail.
    const std::vector<Case> cases{
        {"comments fail", "[[]]", 0, "", 1,
         "gh api repos/{owner}/{repo}/issues/12/comments?per_page=100 --paginate --slurp"},
        {"comments do not decode", "[[]]", 0, "[[{}]]", 0, ""},
        {"both fail", "", 1, "", 1,
         "gh api repos/{owner}/{repo}/pulls/12/reviews?per_page=100 --paginate --slurp"},
        {"reviews do not decode, comments fail", "{", 0, "", 1, ""},
    };
    for (const auto& test : cases) {
        GhStandIn standIn;
        auto repository = standIn.repository();
        standIn.answer(reviewsWords, test.reviews, test.reviewsStatus, test.reviewsStatus ? "boom\n" : "");
        standIn.answer(commentsWords, test.comments, test.commentsStatus,
                       test.commentsStatus ? "boom\n" : "");
        try {
            standIn.client().reviewComments(repository, 12);
            ADD_FAILURE() << "expected a failure: " << test.name;
        } catch (const CommandError& error) {
            // A `CommandError` in a row that expects a decode error fails here, because the real
            // command is never the empty string.
            EXPECT_EQ(error.command, test.command) << test.name;
        } catch (const JsonError&) {
            EXPECT_EQ(test.command, "") << test.name;
        }
    }
    EXPECT_THROW(GhStandIn().client(false).reviewComments("/", 12), OfflineError);
}

TEST(GitHubReviewCommentsTests, aStopRequestEndsBothReads) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    auto reviewsStarted = standIn.scratch() / "reviews-started";
    auto commentsStarted = standIn.scratch() / "comments-started";
    standIn.hold(reviewsWords, reviewsStarted);
    standIn.hold(commentsWords, commentsStarted);
    std::stop_source stop;
    // The stop has to come from another thread, as this one is blocked inside `reviewComments`. It
    // is held back until both children run, because stopping earlier would not show that running
    // reads are ended.
    std::jthread stopper([&] {
        // Waits for both children; the stand-in writes each file whole, by renaming.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (std::filesystem::exists(reviewsStarted) && std::filesystem::exists(commentsStarted))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Reached even if a child never starts, after 2000 waits of 10 ms or about 20 seconds. The
        // test then fails on the missing file below instead of hanging.
        stop.request_stop();
    });
    EXPECT_THROW(standIn.client().reviewComments(repository, 12, stop.get_token()), CancellationError);
    stopper.join();
    for (const auto& file : {reviewsStarted, commentsStarted}) {
        // Must be an `ASSERT`, since `wasStopped` would otherwise try to read a process id from a
        // file that is not there.
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_TRUE(wasStopped(file)) << file;
    }
}

TEST(GitHubReviewCommentsTests, aConversationIsTheBodyAndTheEvents) {
    GhStandIn standIn;
    auto repository = standIn.repository();
    standIn.answer({"pr", "view", "12", "--json", "title,body,headRefName"},
                   R"({"title":"Fix","body":"Closes #3","headRefName":"fix"})");
    standIn.answer(reviewsWords, R"([[{"id":1,"state":"APPROVED"}]])");
    standIn.answer(commentsWords, R"([[{"id":2,"body":"Thanks"}]])");
    auto conversation = standIn.client().conversation(repository, 12);
    EXPECT_EQ(conversation.body, "Closes #3");
    EXPECT_EQ(ids(conversation.events), (std::vector<std::int64_t>{1, -2}));
    // The detail is asked for before either read starts, so its place at the front is certain even
    // though the other two may come in either order.
    EXPECT_EQ(standIn.arguments().front(), (Words{"pr", "view", "12", "--json", "title,body,headRefName"}));

    // Without the detail nothing more is asked.
    GhStandIn failing;
    auto failingRepository = failing.repository();
    failing.answer({"pr", "view", "12", "--json", "title,body,headRefName"}, "", 1,
                   "no pull requests found\n");
    EXPECT_THROW(failing.client().conversation(failingRepository, 12), CommandError);
    // Had the reads been started alongside the detail, they would be counted here too.
    EXPECT_EQ(failing.runs().size(), 1u);
}

} // namespace
} // namespace corvanta
