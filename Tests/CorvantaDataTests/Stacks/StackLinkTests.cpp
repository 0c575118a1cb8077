/*
 * Checks how a stack's open pull requests are linked on GitHub and how a merge is requested, with
 * gh answers scripted per argument list. linkStack lists the pull requests of each branch from the
 * bottom up, looks up the existing stack of each open one, then posts the numbers in that order if
 * at least two remain. The helpers spell out whole argument lists, so the tests compare complete
 * requests and their sequence. A stack across forks is refused before gh runs.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Words = std::vector<std::string>;

// Shared by the lookups and the create call. Argument lists are compared word for word, so the
// order here counts.
const Words headers{"--header", "Accept: application/vnd.github+json", "--header",
                    "X-GitHub-Api-Version: 2026-03-10"};

// The 10 has to equal what linkStack passes, since the expected requests are compared as whole
// argument lists.
Words listing(const std::string& branch) {
    return GitHubClient::listArguments(GitHubClient::ListScope::branch(branch), 10);
}
// The braces stay literal: gh fills in owner and repo from the repository of the directory it runs
// in, which is why the run directories matter too.
Words lookup(int number) {
    Words words{"api", "repos/{owner}/{repo}/stacks?pull_request=" + std::to_string(number)};
    words.insert(words.end(), headers.begin(), headers.end());
    return words;
}
// The arguments are pasted in without JSON escaping, so a branch name containing a quote would
// break the row.
std::string row(int number, const std::string& branch, const std::string& state) {
    return R"({"author":{"login":"octocat"},"baseRefName":"main","body":"","headRefName":")" + branch +
           R"(","headRefOid":"abc","isDraft":false,"labels":[],"number":)" + std::to_string(number) +
           R"(,"state":")" + state + R"(","title":"T","url":"https://github.com/acme/repo/pull/)" +
           std::to_string(number) + R"("})";
}

// A stack b1 < b2 < b3 whose top is checked out in a linked worktree.
class LinkRig : public BranchRig {
public:
    std::string linked;

    // Creating the branches leaves b3 checked out in the main worktree, so main is checked out
    // there before b3 can get a linked one.
    LinkRig() {
        branch("b1");
        branch("b2", "b1");
        branch("b3", "b2");
        checkout("main");
        linked = addWorktree("b3");
    }
    Worktree top() const { return Worktree{"repo", path, "b3", linked}; }
    // b2 pushes to a contributor's fork, as the host recorded.
    void acrossForks() const { recordFork("carol", "https://github.com/carol/repo.git", "b2"); }
};

TEST(StackLinkTests, LinksTheOpenPullRequestsBottomFirst) {
    LinkRig rig;
    rig.gh.answer(listing("b1"), "[" + row(11, "b1", "OPEN") + "]");
    rig.gh.answer(listing("b2"), "[" + row(12, "b2", "MERGED") + "]");
    // The closed 14 comes first, so 13 must be chosen by its state and not by its position. With
    // b2's 12 merged, 11 and 13 are left to link.
    rig.gh.answer(listing("b3"), "[" + row(14, "b3", "CLOSED") + "," + row(13, "b3", "OPEN") + "]");
    rig.gh.answer(lookup(11), "[]");
    // 13 already belongs to stack 3, but that one is not open and does not stand in the way of a
    // new link.
    rig.gh.answer(lookup(13), R"([{"number":3,"open":false,"pull_requests":[{"number":13}]}])");
    Words create{"api", "--method", "POST"};
    create.insert(create.end(), headers.begin(), headers.end());
    create.insert(create.end(), {"repos/{owner}/{repo}/stacks", "--field", "pull_requests[]=11", "--field",
                                 "pull_requests[]=13"});
    rig.gh.answer(create, "{}");

    rig.ops.linkStack(rig.top());

    auto runs = rig.gh.runs();
    EXPECT_EQ(rig.gh.arguments(), (std::vector<Words>{listing("b1"), listing("b2"), listing("b3"), lookup(11),
                                                      lookup(13), create}));
    ASSERT_EQ(runs.size(), 6u);
    // Listings and the link alike ask about the worktree's recorded repository, from its mirror.
    auto mirror = std::filesystem::canonical(RepositoryMirror::pathFor(MirrorSettings{}, rig.path)).string();
    for (const auto& run : runs)
        EXPECT_EQ(run.directory, mirror);
}

TEST(StackLinkTests, FewerThanTwoOpenPullRequestsLinkNothing) {
    struct Case {
        const char* name;
        bool online;
        std::vector<Words> asked;
    };
    // In the first case b2's listing exits with 1 and b3's does not parse; neither ends the call
    // with an error. That leaves 11 alone, so no lookup or create request follows. Offline, not
    // even the listings are sent.
    const Case cases[] = {
        {"one open, a failing and an unreadable listing",
         true,
         {listing("b1"), listing("b2"), listing("b3")}},
        {"offline", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.gh.answer(listing("b1"), "[" + row(11, "b1", "OPEN") + "]");
        rig.gh.answer(listing("b2"), "", 1, "gh: HTTP 502");
        rig.gh.answer(listing("b3"), "not json");
        // The client is replaced in a copy of the operations, while the rig's gh still records
        // what is asked.
        auto ops = rig.ops;
        ops.github = rig.gh.client(c.online);
        EXPECT_NO_THROW(ops.linkStack(rig.top()));
        EXPECT_EQ(rig.gh.arguments(), c.asked);
    }
}

TEST(StackLinkTests, AStackAcrossForksIsRefusedBeforeGitHubIsAsked) {
    LinkRig rig;
    rig.acrossForks();
    const std::string acrossForks = "GitHub does not support pull request stacks across forks.";
    // 0 links and 1 merges; both must give the same refusal.
    for (auto operation : {0, 1}) {
        try {
            if (operation == 0)
                rig.ops.linkStack(rig.top());
            else
                rig.ops.mergeStack(rig.top(), 13);
            FAIL() << "asked GitHub across forks";
        } catch (const SessionServiceError& error) {
            EXPECT_EQ(error.message(), acrossForks);
        }
    }

    // A lone branch on a fork has nothing to link, but is still refused a stack merge.
    rig.git(rig.linked, {"checkout", "-q", "-b", "solo", "main"});
    rig.sandbox.commitFile(rig.linked, "solo.txt", "solo\n", "Solo");
    rig.sandbox.record(rig.path).recordBranchRemote("solo", "carol");
    Worktree lone{"repo", rig.path, "solo", rig.linked};
    // Guards the premise: if solo counted as stacked, linking it would be refused like the stack
    // above.
    ASSERT_FALSE(rig.ops.stacks().stack(lone).isStacked());
    EXPECT_NO_THROW(rig.ops.linkStack(lone));
    EXPECT_THROW(rig.ops.mergeStack(lone, 12), SessionServiceError);
    // Covers the whole test, the refused calls on the stack included.
    EXPECT_TRUE(rig.gh.runs().empty());
}

TEST(StackLinkTests, MergeAllowsTheAsynchronousMergeAlsoOutsideAStack) {
    BranchRig rig;
    rig.branch("feature");
    // The answer to this query allows squash alone, which is where merge_method=squash in the next
    // request comes from.
    Words view{"repo", "view", "--json", "squashMergeAllowed,mergeCommitAllowed,rebaseMergeAllowed"};
    Words merge{"api",
                "--method",
                "PUT",
                "--include",
                "--header",
                "Accept: application/vnd.github+json",
                "--header",
                "X-GitHub-Api-Version: 2026-03-10",
                "--raw-field",
                "merge_method=squash",
                "repos/{owner}/{repo}/pulls/7/merge-async",
                "--raw-field",
                "merge_action=default"};
    rig.gh.answer(view,
                  R"({"mergeCommitAllowed":false,"rebaseMergeAllowed":false,"squashMergeAllowed":true})");
    // With --include, gh prints the status line and headers before the body, so the answer needs
    // both parts and the blank line between them. The "enqueued" status is what the result
    // reflects.
    rig.gh.answer(merge, "HTTP/2.0 202 Accepted\r\n\r\n{\"status\":\"enqueued\",\"details\":{}}");

    EXPECT_EQ(rig.ops.mergeStack(rig.worktree(), 7), GitHubClient::MergeResult::enqueued);
    EXPECT_EQ(rig.gh.arguments(), (std::vector<Words>{view, merge}));
}

} // namespace
} // namespace corvanta
