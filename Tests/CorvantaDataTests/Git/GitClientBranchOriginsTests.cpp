/*
 * Checks two lookups on real repositories: which worktree has a branch checked out, and which
 * local branch a branch was created from. The second rests on the reflog, so its test shapes
 * reflog entries through the way branches are created and moved.
 */
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;

TEST(BranchOrigins, HoldersAreTheWorktreesWithTheBranchCheckedOut) {
    GitSandbox sandbox;
    RecordedClient recorded;
    auto repository = sandbox.makeRepository("repo");
    // Checked out nowhere, so it must be missing from the result.
    sandbox.git(repository.path, {"branch", "idle"});
    auto worktree = sandbox / "feature tree";
    sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "feature", worktree});
    // A worktree folder whose name holds a tab is still returned whole.
    auto tabbed = sandbox / "tab\tbed";
    sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "tabbed", tabbed});

    // Asked from a linked worktree, the answer still covers the main checkout and the other
    // worktree.
    auto holders = recorded.client.branchHolders(worktree);
    EXPECT_EQ(holders, (std::map<std::string, std::string>{
                           {"main", repository.path}, {"feature", worktree}, {"tabbed", tabbed}}));
    EXPECT_TRUE(recorded.client.branchHolders(sandbox / "nowhere").empty());
}

TEST(BranchOrigins, CreatedFromReadsOnlyTheOldestReflogEntry) {
    GitSandbox sandbox;
    RecordedClient recorded;
    const auto& client = recorded.client;
    auto repository = sandbox.makeRepository("repo");
    const auto& path = repository.path;
    sandbox.git(path, {"branch", "release/2"});
    // Git's creation entry repeats the start point as it was typed. Only the full refs/heads/
    // spelling yields a name below; main, HEAD and a bare hash do not.
    sandbox.git(path, {"branch", "from-main", "refs/heads/main"});
    sandbox.git(path, {"branch", "from-release", "refs/heads/release/2"});
    sandbox.git(path, {"branch", "from-short", "main"});
    sandbox.git(path, {"branch", "from-head", "HEAD"});
    sandbox.git(path, {"branch", "from-commit", sandbox.head(path)});
    // Later entries that mention a local branch do not count.
    sandbox.commitFile(path, "later.txt", "later\n", "Main moves on");
    // Adds a newer entry naming refs/heads/main on top of the creation from a hash.
    sandbox.git(path, {"branch", "-f", "from-commit", "refs/heads/main"});

    struct Case {
        std::string branch;
        std::optional<std::string> expected;
    };
    // A missing branch and an option-like name give no answer rather than an error.
    const Case cases[] = {
        {"from-main", "main"},       {"from-release", "release/2"}, {"from-short", std::nullopt},
        {"from-head", std::nullopt}, {"from-commit", std::nullopt}, {"missing", std::nullopt},
        {"-x", std::nullopt},
    };
    for (const auto& example : cases)
        EXPECT_EQ(client.createdFrom(example.branch, path), example.expected) << example.branch;
    // Confirms the setup: the reflog does mention main, so the empty answer for from-commit comes
    // from ignoring newer entries.
    EXPECT_NE(sandbox.git(path, {"reflog", "show", "--format=%gs", "refs/heads/from-commit", "--"})
                  .find("refs/heads/main"),
              std::string::npos);
}

} // namespace
} // namespace corvanta
