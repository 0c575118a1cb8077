// The open pull request of a worktree's branch, read through the branch's listing against a real
// repository, a real state document and the gh stand-in.

#include "CorvantaData/Feedback/FeedbackSummary.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/PullRequests/StoreFixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::StoreFixture;
using testing::Words;

// The head parameter is acme:feature/x, owner and branch, percent-encoded so that the colon and
// the slash stay inside one query value.
const std::string pullsPath = "repos/acme/tool/pulls?state=all&per_page=10&head=acme%3Afeature%2Fx";

// A merged pull request has the state "closed" like an abandoned one, and merged_at tells them
// apart. A merged row is therefore restRow(3, "closed", true).
std::string restRow(int number, const std::string& state, bool merged = false) {
    return R"({"number":)" + std::to_string(number) +
           R"(,"title":"T","html_url":"https://github.com/acme/tool/pull/)" + std::to_string(number) +
           R"(","state":")" + state + R"(",)" + (merged ? R"("merged_at":"2026-01-02T03:04:05Z",)" : "") +
           R"("head":{"ref":"feature/x","sha":"abc"},"base":{"ref":"main"}})";
}

// Headers come before the body because the request is made with --include; the empty line between
// them is where a reader must split. No rows give the valid empty list [].
std::string listingAnswer(const std::vector<std::string>& rows, const std::string& etag = "\"e1\"") {
    std::string body;
    for (const auto& row : rows)
        body += (body.empty() ? "" : ",") + row;
    return "HTTP/2.0 200 OK\r\nEtag: " + etag + "\r\n\r\n[" + body + "]";
}

// The exact arguments expected of gh. Without a tag it is a plain request; with one, the
// If-None-Match header goes in before the path.
Words conditional(const std::optional<std::string>& etag) {
    if (!etag)
        return {"api", "--include", pullsPath};
    return {"api", "--include", "--header", "If-None-Match: " + *etag, pullsPath};
}

// The rig starts with feature/x checked out in a linked worktree, so a read must find the branch
// from the worktree and not from the main checkout.
struct SummaryRig : StoreFixture {
    std::string feature = sandbox / "tool-feature";
    GitClient git{std::make_shared<FoundationProcessRunner>(), [] { return true; }};

    SummaryRig() {
        sandbox.git(path(), {"worktree", "add", "-q", "-b", "feature/x", feature});
        sandbox.recordWorktree(feature, path()); // as the host records the worktrees it makes
    }
    std::optional<PullRequestSummary> read() { return feedbackSummary(git, store(), path(), feature); }
};

// Listing order decides, not the number: with 6 before 5, both open, the answer is 6. The row's
// lower-case "open" comes back as "OPEN".
TEST(FeedbackSummaryTests, TheFirstOpenPullRequestOfTheBranchListing) {
    struct Case {
        std::string name;
        std::vector<std::string> rows;
        std::optional<std::int64_t> number;
    };
    const std::vector<Case> cases{
        {"open after merged and closed",
         {restRow(3, "closed", true), restRow(4, "closed"), restRow(5, "open")},
         5},
        {"first of two open", {restRow(6, "open"), restRow(5, "open")}, 6},
        {"only merged and closed", {restRow(3, "closed", true), restRow(4, "closed")}, std::nullopt},
        {"no pull request", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SummaryRig rig;
        rig.gh.answer(conditional(std::nullopt), listingAnswer(c.rows));
        const auto found = rig.read();
        EXPECT_EQ(found ? std::optional(found->number) : std::nullopt, c.number);
        if (found) {
            EXPECT_EQ(found->state, "OPEN");
        }
        EXPECT_EQ(rig.gh.runs().size(), 1u);
    }
}

TEST(FeedbackSummaryTests, DetachedHeadHasNoPullRequestAndAsksNothing) {
    SummaryRig rig;
    // With no branch checked out there is no head to filter by, so the read has to stop before it
    // runs gh.
    rig.sandbox.git(rig.feature, {"checkout", "-q", "--detach"});
    EXPECT_FALSE(rig.read());
    EXPECT_TRUE(rig.gh.runs().empty());
}

// The listing is asked of GitHub again after 60 seconds on mains and 300 on battery, then with the
// stored entity tag; an unchanged answer keeps the stored listing.
TEST(FeedbackSummaryTests, AsksGitHubOnlyWhenTheListingIsStale) {
    struct Case {
        std::string name;
        bool onBattery;
        double fresh;
        double stale;
    };
    // The limit itself counts as stale. On mains the clock moves 59 seconds and then 1 more, on
    // battery 299 and then 1, and the request is due at exactly 60 and 300.
    for (const auto& c : std::vector<Case>{{"mains", false, 59, 60}, {"battery", true, 299, 300}}) {
        SCOPED_TRACE(c.name);
        SummaryRig rig;
        rig.onBattery = c.onBattery;
        rig.gh.answer(conditional(std::nullopt), listingAnswer({restRow(5, "open")}));
        // gh reports a 304 as a failed command with error text, so the reader must recognise it as
        // "unchanged" before treating the exit status as an error.
        rig.gh.answer(conditional("\"e1\""), "HTTP/2.0 304 Not Modified\r\n\r\n", 1, "gh: HTTP 304");
        ASSERT_EQ(rig.read()->number, 5);

        rig.advance(c.fresh);
        ASSERT_EQ(rig.read()->number, 5);
        EXPECT_EQ(rig.gh.runs().size(), 1u);

        rig.advance(c.stale - c.fresh);
        ASSERT_EQ(rig.read()->number, 5);
        // Compares the whole call history, which proves both that there were two requests and that
        // the second carried the tag stored from the first.
        EXPECT_EQ(rig.gh.arguments(), (std::vector<Words>{conditional(std::nullopt), conditional("\"e1\"")}));
    }
}

TEST(FeedbackSummaryTests, AFailedRequestReachesTheCaller) {
    SummaryRig rig;
    // Unlike the 304 above, this failure says nothing about the listing, so it must not be turned
    // into "no pull request".
    rig.gh.answer(conditional(std::nullopt), "", 1, "gh: HTTP 502");
    EXPECT_THROW(rig.read(), CommandError);
}

} // namespace
} // namespace corvanta
