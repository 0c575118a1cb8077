/*
 * Checks that a stack of branches is moved onto a changed base as a whole or put back.
 * `StackedRig` builds the stack over two worktrees and notes the tips, the tests disturb origin, a
 * worktree or the signing rule, and `restack` then either returns the moved branches or throws.
 * After a failure the tips are compared with the noted ones. Where timing matters, a hooked runner
 * changes a worktree just before a chosen git command.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using testing::HookedRunner;
using testing::readFile;
using testing::writeFile;
using Words = std::vector<std::string>;

// The full ref name is needed because the progress line for the lowest branch quotes it in this
// form.
const std::string originMain = "refs/remotes/origin/main";

// A stack b1 < b2 < … on main, the repository's own checkout on the top branch, b1 checked out in
// a second worktree.
class StackedRig : public BranchRig {
public:
    std::vector<std::string> lines;
    std::vector<std::string> branches;
    // The tip each branch should have if nothing moves or if a restack is undone. A helper that
    // rewrites a branch on purpose has to update its entry.
    std::map<std::string, std::string> oldTips;
    std::string second;

    StackedRig() {
        // The callback keeps a pointer to this rig, so the rig must stay where it is for as long
        // as `ops` may report progress.
        ops.progress = [this](const std::string& line) { lines.push_back(line); };
    }

    // `makeStack(3)` puts b1 on main, b2 on b1 and b3 on b2. `count` must be at least 2: git
    // allows a branch in one worktree at a time, so with 1 the last checkout would ask for b1
    // while the second worktree holds it.
    void makeStack(int count) {
        std::string parent = "main";
        for (int index = 1; index <= count; ++index) {
            auto name = "b" + std::to_string(index);
            oldTips[name] = branch(name, parent);
            branches.push_back(name);
            parent = name;
        }
        checkout("main");
        second = addWorktree("b1");
        checkout(branches.back());
    }
    // Adds "shared.txt" to `name` and rebases the branches above onto it; origin's main then adds
    // the same file with other content, so that `name` cannot move onto it.
    void conflictAt(const std::string& name) {
        // `name` must not be b1, which the second worktree holds and git would refuse to check out
        // here.
        checkout(name);
        sandbox.commitFile(path, "shared.txt", "ours\n", "Ours");
        oldTips[name] = tip(name);
        auto at = std::find(branches.begin(), branches.end(), name);
        // Working upwards lets each branch land on a parent that has already moved. For b3 in a
        // stack of four, b4 alone is rebased; for the top branch the loop does nothing.
        for (auto above = at + 1; above != branches.end(); ++above) {
            git({"rebase", "-q", *(above - 1), *above});
            oldTips[*above] = tip(*above);
        }
        checkout(branches.back());
        advanceOrigin("shared.txt", "colleague's\n");
    }

    // Follows the order of `branches`, as `unchanged` does, so the two lists can be compared
    // directly.
    std::vector<std::string> tips() const {
        std::vector<std::string> found;
        for (const auto& branch : branches)
            found.push_back(tip(branch));
        return found;
    }
    std::vector<std::string> unchanged() const {
        std::vector<std::string> found;
        for (const auto& branch : branches)
            found.push_back(oldTips.at(branch));
        return found;
    }
    // The number of commits of `branch` above `parent`.
    std::string own(const std::string& parent, const std::string& branch) const {
        // The text comes straight from git with its line end, hence comparisons with "1\n".
        return git({"rev-list", "--count", parent + ".." + branch});
    }
    bool contains(const std::string& branch, const std::string& ancestor) const {
        try {
            // Git reports "not an ancestor" through its exit status, which arrives here as an
            // exception. Other failures, such as a misspelt branch, also give `false`, so a
            // negative answer proves less than a positive one.
            git({"merge-base", "--is-ancestor", ancestor, branch});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    std::string branchIn(const std::string& directory) const {
        return git(directory, {"rev-parse", "--abbrev-ref", "HEAD"});
    }
};

TEST(RestackTests, AStackWhoseBaseMovedIsRestackedAcrossBothWorktrees) {
    StackedRig rig;
    rig.makeStack(3);
    auto news = rig.advanceOrigin("colleague.txt", "news\n");

    EXPECT_EQ(rig.ops.restack(rig.worktree(), {}), (Words{"b1", "b2", "b3"}));

    // The lowest branch must sit directly on the colleague's commit, which shows that origin was
    // fetched before the rebase.
    EXPECT_EQ(rig.tip("b1^"), news);
    EXPECT_TRUE(rig.contains("b2", "b1"));
    EXPECT_TRUE(rig.contains("b3", "b2"));
    for (auto [parent, branch] : {std::pair{"origin/main", "b1"}, {"b1", "b2"}, {"b2", "b3"}})
        EXPECT_EQ(rig.own(parent, branch), "1\n") << branch << " keeps only its own commit";
    EXPECT_EQ(rig.lines, (Words{"Fetching repository remotes", "Rebasing `b1` onto `" + originMain + "`",
                                "Rebasing `b2` onto `b1`", "Rebasing `b3` onto `b2`"}));
    // b1 moved in the worktree that holds it: still checked out there, its files brought along.
    EXPECT_EQ(rig.tipIn(rig.second, "HEAD"), rig.tip("b1"));
    EXPECT_EQ(rig.git(rig.second, {"rev-parse", "--abbrev-ref", "HEAD"}), "b1\n");
    EXPECT_TRUE(std::filesystem::exists(rig.second + "/colleague.txt"));
    EXPECT_EQ(rig.git(rig.second, {"status", "--porcelain"}), "");
    EXPECT_EQ(rig.currentBranch(), "b3");
    EXPECT_EQ(rig.git({"status", "--porcelain"}), "");

    // Everything in place now: nothing is moved, fetched or reported, and the worktree stays on b3.
    rig.lines.clear();
    rig.forgetCommands();
    EXPECT_EQ(rig.ops.restack(rig.worktree(), {}), Words{});
    EXPECT_TRUE(rig.commands("rebase").empty());
    EXPECT_TRUE(rig.commands("fetch").empty());
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_EQ(rig.currentBranch(), "b3");
}

TEST(RestackTests, AFailureAtTheThirdOfFourBranchesPutsTheMovedOnesBackSecondFirst) {
    StackedRig rig;
    rig.makeStack(4);
    rig.conflictAt("b3");
    // Drops the commands of the set-up, which ran rebases of its own in `conflictAt`.
    rig.forgetCommands();

    try {
        rig.ops.restack(rig.worktree(), {});
        FAIL() << "restacked over a conflict";
    } catch (const CommandError& error) {
        EXPECT_NE(error.command.find("rebase"), std::string::npos) << error.what();
        EXPECT_NE(error.command.find("b3"), std::string::npos) << error.what();
    }
    EXPECT_EQ(rig.tips(), rig.unchanged());
    EXPECT_EQ(rig.lines, (Words{"Fetching repository remotes", "Rebasing `b1` onto `" + originMain + "`",
                                "Rebasing `b2` onto `b1`", "Rebasing `b3` onto `b2`",
                                "Putting the stack back as it was"}));
    std::vector<std::string> resets;
    // The last word of a reset is the commit it goes back to. The expected order is b2, then b1,
    // the reverse of the order in which they moved. b3 is missing because its rebase did not
    // complete.
    for (const auto& words : rig.commands("reset"))
        resets.push_back(words.back());
    EXPECT_EQ(resets, (Words{rig.oldTips["b2"], rig.oldTips["b1"]}));
    for (const auto& words : rig.commandsFrom("rebase")) {
        // A checkout may name b4, since the worktree has to return to it. Any other command naming
        // b4 would mean that the restack went on past the failure.
        bool names = std::find(words.begin(), words.end(), "b4") != words.end();
        EXPECT_FALSE(names && words.front() != "checkout") << "b4 was looked at";
    }
    EXPECT_EQ(rig.currentBranch(), "b4");
    EXPECT_EQ(rig.git(rig.second, {"rev-parse", "--abbrev-ref", "HEAD"}), "b1\n");
    EXPECT_FALSE(rig.rebaseInProgress(rig.path));
}

TEST(RestackTests, AWorktreeThatGotChangesDuringTheRestackIsReportedNotReset) {
    StackedRig rig;
    rig.makeStack(3);
    rig.conflictAt("b3");
    // The agent of b1's worktree writes while b3 is being moved.
    auto hooked = std::make_shared<HookedRunner>(rig.recorded.runner);
    // By the time b3 is rebased, b1 has already moved and its worktree was found clean. The write
    // therefore falls between that check and the undoing, where a reset would destroy it.
    hooked->before = [&](const Words& words) {
        if (words.front() == "rebase" && words.back() == "b3")
            writeFile(rig.second + "/b1-1.txt", "fresh work\n"); // a tracked file
    };
    auto ops = rig.operations(GitClient(hooked, [] { return true; }));

    try {
        ops.restack(rig.worktree(), {});
        FAIL() << "restacked over a conflict";
    } catch (const SessionServiceError& error) {
        // The message joins two facts: the git command that failed comes first, and the branch
        // that could not be put back comes last.
        auto text = error.message();
        auto expected = "\n`b1` was left rebased: its worktree " + rig.second + " has uncommitted changes.";
        ASSERT_TRUE(text.ends_with(expected)) << text;
        EXPECT_TRUE(text.starts_with("`git ")) << text;
    }
    EXPECT_EQ(readFile(rig.second + "/b1-1.txt"), "fresh work\n");
    // b1 keeps its new tip while b2 and b3 return to their old ones. One branch that cannot be
    // undone must not keep the others from being restored.
    EXPECT_NE(rig.tip("b1"), rig.oldTips["b1"]);
    EXPECT_EQ(rig.tip("b2"), rig.oldTips["b2"]);
    EXPECT_EQ(rig.tip("b3"), rig.oldTips["b3"]);
}

TEST(RestackTests, BusyOrDirtyWorktreesAreRefusedBeforeAnythingMoves) {
    struct Case {
        const char* name;
        std::string change; // "dirty", "dirty holder", "busy holder", "busy holder by link"
        std::string refusal;
        bool fetches;
    };
    // The restacking worktree is checked before the fetch and the holders of other branches after
    // it, which is why the last column differs. No case may reach a rebase.
    const Case cases[] = {
        {"dirty restacking worktree", "dirty", "Commit or discard the worktree's changes first", false},
        {"busy holder", "busy holder", "`b1`'s agent is busy; rebase once it is idle or done", true},
        {"busy holder named through a link", "busy holder by link",
         "`b1`'s agent is busy; rebase once it is idle or done", true},
        {"dirty holder", "dirty holder", "Commit or discard the changes in `b1`'s worktree first", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackedRig rig;
        rig.makeStack(3);
        rig.advanceOrigin("colleague.txt", "news\n");
        std::set<std::string> busy;
        if (c.change == "dirty")
            writeFile(rig.path + "/notes.txt", "work in progress\n");
        if (c.change == "dirty holder")
            writeFile(rig.second + "/notes.txt", "work in progress\n");
        if (c.change == "busy holder")
            busy.insert(rig.second);
        if (c.change == "busy holder by link") {
            // The busy set names the same directory by a different path, so comparing the plain
            // texts would miss the busy agent.
            auto link = rig.sandbox / "link-to-second";
            std::filesystem::create_directory_symlink(rig.second, link);
            busy.insert(link);
        }
        rig.forgetCommands();
        try {
            rig.ops.restack(rig.worktree(), busy);
            FAIL() << "restacked";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.command, "stack in " + rig.path);
            // The refusal has the shape of a failed command, with status 1 and the reason as its
            // error output, so callers can show it like a git failure.
            EXPECT_EQ(error.result, (ProcessResult{1, "", c.refusal, false}));
        }
        EXPECT_EQ(!rig.commands("fetch").empty(), c.fetches);
        EXPECT_TRUE(rig.commands("rebase").empty());
        EXPECT_EQ(rig.tips(), rig.unchanged());
    }
}

TEST(RestackTests, UnsignedTipsAreReSignedOnlyWhileSigningIsRequired) {
    StackedRig rig;
    rig.makeStack(2);
    // The first call sets the baseline: the same unsigned commits count as in place until the
    // setting changes.
    EXPECT_EQ(rig.ops.restack(rig.worktree(), {}), Words{}) << "in place, and signing is not required";
    EXPECT_EQ(rig.tips(), rig.unchanged());

    testing::ThrowawaySshSigningKey key;
    key.configure(rig.path); // the configuration is shared by both worktrees
    rig.defaults->set("requireSignedCommits", true);
    EXPECT_EQ(rig.ops.restack(rig.worktree(), {}), (Words{"b1", "b2"}));
    for (const auto& branch : rig.branches)
        EXPECT_TRUE(rig.ops.git.isCommitSigned(rig.path, branch)) << branch;
    // Signing rewrites b1 without moving its base, so its parent is still main. b1 gets a new
    // commit id from this, so b2 has to be rebuilt on top of it.
    EXPECT_EQ(rig.tip("b1^"), rig.tip("main"));
    EXPECT_EQ(rig.tip("b2^"), rig.tip("b1"));
}

TEST(RestackTests, AHolderThatSwitchesBranchesBeforeItsTurnStopsTheRestack) {
    StackedRig rig;
    rig.makeStack(3);
    rig.advanceOrigin("colleague.txt", "news\n");
    // Once the holders have been checked, b1's worktree moves to another branch.
    auto hooked = std::make_shared<HookedRunner>(rig.recorded.runner);
    bool holdersChecked = false;
    hooked->before = [&](const Words& words) {
        // Listing `refs/heads` marks the point where the holders are known. The next `merge-base`
        // ending in b1 belongs to b1's own turn, and the switch has to fall between the two.
        if (words.front() == "for-each-ref" && words.back() == "refs/heads")
            holdersChecked = true;
        else if (holdersChecked && words.front() == "merge-base" && words.back() == "b1") {
            rig.git(rig.second, {"checkout", "-q", "-b", "elsewhere"});
            // Clearing the flag makes the switch happen once; a second `checkout -b elsewhere`
            // would fail because the branch exists by then.
            holdersChecked = false;
        }
    };
    auto ops = rig.operations(GitClient(hooked, [] { return true; }));
    // `rig.operations` gives a separate service, so the progress callback is copied for its lines
    // to reach `rig.lines`.
    ops.progress = rig.ops.progress;

    try {
        ops.restack(rig.worktree(), {});
        FAIL() << "rebased a branch its worktree left";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "stack in " + rig.path);
        EXPECT_EQ(error.result.standardError, "`b1`'s worktree switched branches; rebase again");
    }
    EXPECT_EQ(rig.tips(), rig.unchanged());
    EXPECT_EQ(rig.lines.back(), "Putting the stack back as it was");
    EXPECT_EQ(rig.currentBranch(), "b3");
}

TEST(RestackTests, AStackWithoutADefaultBranchIsRefused) {
    BranchRig rig;
    // Removing origin and renaming main leaves no default branch to find, so the restack has to
    // stop before it chooses a base.
    rig.git({"remote", "remove", "origin"});
    rig.git({"branch", "-m", "main", "trunk"});
    rig.branch("b1", "trunk");
    try {
        rig.ops.restack(rig.worktree(), {});
        FAIL() << "restacked without a base";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.result.standardError, "No default branch to stack on");
    }
}

} // namespace
} // namespace corvanta
