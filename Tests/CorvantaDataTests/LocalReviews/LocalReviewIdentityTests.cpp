/*
 * Checks how a local review or a local automation is tied to a repository, a branch and a pull
 * request. The first test derives that identity from a worktree through localReviewSource, the
 * second has restoreLocalReviewIdentity stamp it into a saved review, and the third builds a pull
 * request summary for an automation that runs on a worktree. The tests work on a LocalReviewRig,
 * whose linked worktree has the branch feature checked out, and they depend on the order in which
 * configuration, saves and edits are made.
 */
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::LocalReviewRig;
using testing::writeFile;

// The URL sits under acme/app whatever the head repository is, so number 2 from fork/app still
// ends in acme/app/pull/2. The head branch is fixed to the one the rig's worktree has checked out;
// a test that needs a mismatch changes it afterwards.
PullRequestSummary openPullRequest(std::int64_t number, std::optional<std::string> headRepository,
                                   std::string state = "OPEN") {
    PullRequestSummary summary;
    summary.number = number;
    summary.url = "https://github.com/acme/app/pull/" + std::to_string(number);
    summary.headBranch = "feature";
    summary.state = std::move(state);
    summary.headRepository = std::move(headRepository);
    return summary;
}

TEST(LocalReviewIdentityTest, TheSourceNamesTheBranchsRemoteAndItsOneOpenPullRequest) {
    // The last two fields are expected results, and an empty one means the source must leave that
    // value unset.
    struct Case {
        std::string name;
        std::string origin;
        std::optional<std::string> fork; // a fork the host recorded for the branch
        std::vector<PullRequestSummary> listing;
        std::optional<std::string> headRepository;
        std::optional<std::string> url;
    };
    // A URL is expected only when exactly one open summary fits the head repository. With origin
    // fork/app, number 1 drops out for its head repository and number 3 for being closed, which
    // leaves number 2. When either the summary or the source lacks a head repository, that
    // comparison rules nothing out, so two open summaries stay ambiguous and give no URL.
    const std::vector<Case> cases = {
        {"origin by default, no listing",
         "https://github.com/acme/app.git",
         std::nullopt,
         {},
         "acme/app",
         std::nullopt},
        {"the branch's recorded fork",
         "https://github.com/acme/app.git",
         "git@github.com:fork/app.git",
         {},
         "fork/app",
         std::nullopt},
        {"a remote on another host",
         "https://gitlab.com/acme/app.git",
         std::nullopt,
         {},
         std::nullopt,
         std::nullopt},
        {"two forks, the head repository decides",
         "https://github.com/fork/app.git",
         std::nullopt,
         {openPullRequest(1, "acme/app"), openPullRequest(2, "fork/app"),
          openPullRequest(3, "fork/app", "CLOSED")},
         "fork/app",
         "https://github.com/acme/app/pull/2"},
        {"two forks without a known head repository",
         "https://gitlab.com/x/app.git",
         std::nullopt,
         {openPullRequest(1, "acme/app"), openPullRequest(2, "fork/app")},
         std::nullopt,
         std::nullopt},
        {"a summary without head repository matches",
         "https://github.com/acme/app.git",
         std::nullopt,
         {openPullRequest(4, std::nullopt)},
         "acme/app",
         "https://github.com/acme/app/pull/4"},
        {"two matching summaries give none",
         "https://github.com/acme/app.git",
         std::nullopt,
         {openPullRequest(4, std::nullopt), openPullRequest(5, "acme/app")},
         "acme/app",
         std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new rig for each case keeps a fork or listing recorded for one case out of the next.
        LocalReviewRig rig;
        rig.setOrigin(each.origin);
        // The fork is recorded after the origin is set, and it has to win over it: the expected
        // head repository is fork/app although origin names acme/app.
        if (each.fork)
            rig.fixture.sandbox.recordFork(rig.repository, "fork", *each.fork, "feature");
        // A remote the agent set for the branch in the repository names nothing.
        rig.fixture.sandbox.git(rig.repository,
                                {"config", "branch.feature.remote", "git@github.com:agent/app.git"});
        // Cases with an empty listing skip this, so they run with no listing remembered rather
        // than with an empty one.
        if (!each.listing.empty())
            PullRequestStore(rig.service.github, rig.fixture.store)
                .rememberListing(rig.repository, PullRequestStore::ListScope::branch("feature"),
                                 each.listing);
        auto source = rig.service.localReviewSource(rig.worktree);
        // The source must name the main repository, not the worktree path it was asked about.
        EXPECT_EQ(source.repository, rig.repository);
        EXPECT_EQ(source.branch, "feature");
        EXPECT_EQ(source.headRepository, each.headRepository);
        EXPECT_EQ(source.url, each.url);
    }

    // A detached worktree has only its repository.
    LocalReviewRig rig;
    rig.fixture.sandbox.git(rig.worktree, {"checkout", "-q", "--detach"});
    // The three empty values are the branch, head repository and URL: without a branch there is
    // nothing to look the other two up by.
    EXPECT_EQ(rig.service.localReviewSource(rig.worktree),
              (LocalReviewSource{rig.repository, std::nullopt, std::nullopt, std::nullopt}));
    // The main checkout is its own repository.
    EXPECT_EQ(rig.service.localReviewSource(rig.repository).repository, rig.repository);
}

TEST(LocalReviewIdentityTest, AnIdentityIsRestoredOnceIntoAReviewOfTheUnchangedWorktree) {
    LocalReviewRig rig;
    rig.setOrigin("https://github.com/acme/app.git");
    auto summary = openPullRequest(7, "acme/app");
    // Stores a review tied to the worktree's revision at the moment of the call and returns it for
    // comparison. Any later edit to the worktree makes that revision stale, so the test calls this
    // again after changing a file.
    auto save = [&] {
        LocalReview review(AgentKind::codexCLI, "snap", rig.service.localReviewRevision(rig.worktree), {});
        rig.service.saveLocalReview(review, rig.worktree);
        return review;
    };

    struct Refusal {
        std::string name;
        std::string repositoryPath;
        PullRequestSummary summary;
    };
    auto otherBranch = summary;
    otherBranch.headBranch = "main";
    // Each entry departs from the accepted call further down in a single respect, so a refusal can
    // be traced to that one check.
    const std::vector<Refusal> refusals = {
        {"another repository", rig.repository + "-other", summary},
        {"another branch", rig.repository, otherBranch},
        {"another head repository", rig.repository, openPullRequest(7, "fork/app")},
    };
    auto saved = save();
    for (const auto& each : refusals) {
        EXPECT_FALSE(rig.service.restoreLocalReviewIdentity(rig.worktree, each.repositoryPath, each.summary))
            << each.name;
        // Comparing the whole review shows that a refused call leaves the stored copy as it was.
        EXPECT_EQ(rig.service.localReview(rig.worktree), saved) << each.name;
    }

    // The worktree moved on since the review: no identity.
    writeFile(rig.worktree + "/README", "changed\n");
    // These are the same arguments that succeed below, so the edited README is the only reason
    // left to refuse.
    EXPECT_FALSE(rig.service.restoreLocalReviewIdentity(rig.worktree, rig.repository, summary));

    // Saving again picks up the revision with the edited README. It also refreshes the copy whose
    // run ID is compared after the stamp.
    saved = save();
    EXPECT_TRUE(rig.service.restoreLocalReviewIdentity(rig.worktree, rig.repository, summary));
    auto stamped = *rig.service.localReview(rig.worktree);
    EXPECT_EQ(stamped.repositoryPath, rig.repository);
    EXPECT_EQ(stamped.branch, "feature");
    EXPECT_EQ(stamped.pullRequestURL, summary.url);
    EXPECT_EQ(stamped.headRepository, "acme/app");
    // The run ID must survive, since restoring fills in the identity of the stored review and does
    // not start another one.
    EXPECT_EQ(stamped.runID, saved.runID);

    // A review that carries a branch is never stamped again, even for another pull request.
    EXPECT_FALSE(rig.service.restoreLocalReviewIdentity(rig.worktree, rig.repository,
                                                        openPullRequest(8, std::nullopt)));
    // The stored URL still ends in pull/7, not pull/8.
    EXPECT_EQ(rig.service.localReview(rig.worktree), stamped);
    // Nothing stored, nothing restored.
    EXPECT_FALSE(rig.service.restoreLocalReviewIdentity(rig.repository, rig.repository, summary));
}

TEST(LocalReviewIdentityTest, ALocalAutomationsSummaryFollowsItsAttemptsHead) {
    LocalReviewRig rig;
    auto head = rig.fixture.sandbox.head(rig.worktree);
    // The automation has number 0 and a "local:" key in place of a pull request URL; the summary
    // is expected to carry both through unchanged.
    PullRequestAutomation automation(rig.repository, 0, "local:" + rig.worktree);

    // The path inside the key is not enough: until localWorktreePath is set there is no summary.
    EXPECT_EQ(rig.service.localAutofixSummary(automation), std::nullopt);

    automation.localWorktreePath = rig.worktree;
    auto summary = rig.service.localAutofixSummary(automation);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->title, "Local review");
    EXPECT_EQ(summary->number, 0);
    EXPECT_EQ(summary->url, "local:" + rig.worktree);
    EXPECT_EQ(summary->headBranch, "feature");
    EXPECT_EQ(summary->state, "OPEN");
    // With no attempt yet, the head commit is read from the worktree itself.
    EXPECT_EQ(summary->headCommit, head);
    EXPECT_EQ(summary->headRepository, std::nullopt);

    AutofixAttempt attempt;
    // This differs from the worktree's real head, so the next check can tell which of the two the
    // summary used.
    attempt.head = "0123456789abcdef0123456789abcdef01234567";
    automation.attempt = attempt;
    EXPECT_EQ(rig.service.localAutofixSummary(automation)->headCommit, attempt.head);

    // Without a branch there is no summary.
    rig.fixture.sandbox.git(rig.worktree, {"checkout", "-q", "--detach"});
    // The attempt is still set here, so its head does not make up for the missing branch.
    EXPECT_EQ(rig.service.localAutofixSummary(automation), std::nullopt);
}

} // namespace
} // namespace corvanta
