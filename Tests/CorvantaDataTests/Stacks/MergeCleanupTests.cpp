/*
 * Runs the cleanup that follows a merge on real repositories and compares its report of notes and
 * failures with the state git is left in. In the main checkout it fetches, returns to the default
 * branch, brings that branch level with origin by reset or rebase, and deletes merged branches.
 * Uncommitted work stops it, both before the fetch and again before the reset. Steps that fail are
 * reported in the result instead of thrown, and the recorded commands show which steps were
 * skipped.
 */
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "TestSupport/ThrowawaySshSigningKey.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using Words = std::vector<std::string>;

// Changes a file of the worktree right after every fetch, as an agent still at work would.
class MeddlingRunner : public ProcessRunner {
public:
    MeddlingRunner(std::shared_ptr<ProcessRunner> inner, std::string file)
        : inner_(std::move(inner)), file_(std::move(file)) {}

    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        // The command finishes first, so the write lands between the fetch and whatever the
        // cleanup does next.
        auto result = inner_->run(command, workingDirectory, environment, outputLimit, std::move(stop));
        if (std::find(command.begin(), command.end(), "fetch") != command.end())
            testing::writeFile(file_, "the agent's unsaved work\n");
        return result;
    }

private:
    std::shared_ptr<ProcessRunner> inner_;
    std::string file_;
};

// The main checkout sits on `feature`, whose two commits origin's main took in; the local main is
// two commits behind origin's.
class MergeCleanupTest : public ::testing::Test {
protected:
    BranchRig rig;
    // Members are initialised in declaration order, so this must stay below rig, whose main it
    // reads before SetUp moves anything.
    std::string before = rig.tip("main");
    Words progress;

    void SetUp() override {
        rig.branch("feature");
        rig.commit("feature");
        // Moves origin's main to the feature tip without touching the local main, as a merge on
        // the server would.
        rig.git({"push", "-q", "origin", "feature:main"});
        rig.ops.progress = [this](const std::string& line) { progress.push_back(line); };
    }

    // The repository path and the worktree path are the same, which marks this as the main
    // checkout. The linked worktree further down differs in the last field.
    Worktree checkout() const { return Worktree{"repo", rig.path, "feature", rig.path}; }
    void fetchedSecondsAgo(double seconds) const {
        rig.ops.store.updatePersisting(
            [&](AppMetadata& record) { record.gitFetchedAt[rig.path] = Date::now().adding(-seconds); });
    }
};

TEST_F(MergeCleanupTest, AMainCheckoutBehindItsRemote) {
    auto report = rig.ops.cleanUpAfterMerge(checkout(), "feature");
    EXPECT_EQ(report.notes, (Words{"Checked out `main` in repo.", "Pulled `main` up to `origin/main`.",
                                   "Deleted merged branch: `feature`."}));
    EXPECT_EQ(report.failures, Words{});
    EXPECT_EQ(rig.currentBranch(), "main");
    EXPECT_EQ(rig.tip("main"), rig.tipIn(rig.origin, "main"));
    EXPECT_EQ(rig.git({"branch", "--list", "feature"}), "");
    EXPECT_EQ(progress, Words{"Fetching repository remotes"});
    auto fetched = rig.ops.store.load().gitFetchedAt.at(rig.path);
    // The cleanup stamps its own fetch time in the store, so the record has to be less than a
    // minute old.
    EXPECT_LT(std::abs(Date::now().secondsSince(fetched)), 60);
}

TEST_F(MergeCleanupTest, UncommittedChangesLeaveTheCheckoutAlone) {
    testing::writeFile(rig.path + "/README", "mine\n");
    auto report = rig.ops.cleanUpAfterMerge(checkout(), "feature");
    EXPECT_EQ(report, (MergeCleanupReport{{}, {"repo has uncommitted changes, so it was left alone."}}));
    // The check for changes comes before the fetch, so neither a fetch nor a checkout is run.
    EXPECT_TRUE(rig.commands("fetch").empty());
    EXPECT_TRUE(rig.commands("checkout").empty());
    EXPECT_EQ(rig.currentBranch(), "feature");
}

TEST_F(MergeCleanupTest, ChangesMadeDuringTheFetchAreNotResetAway) {
    auto meddling = std::make_shared<MeddlingRunner>(rig.recorded.runner, rig.path + "/README");
    // Wraps the rig's recorder, so the commands can still be read from the rig.
    auto ops = rig.operations(GitClient(meddling, [] { return true; }));
    auto report = ops.cleanUpAfterMerge(checkout(), "feature");
    // The checkout still goes through, since git carries an edit along when the file is the same
    // on both branches. The second check then stops the reset, so main keeps its old tip and
    // feature is not deleted.
    EXPECT_EQ(report.notes, Words{"Checked out `main` in repo."});
    EXPECT_EQ(report.failures, Words{"repo has uncommitted changes, so it was left alone."});
    EXPECT_TRUE(rig.commands("reset").empty());
    EXPECT_EQ(testing::readFile(rig.path + "/README"), "the agent's unsaved work\n");
    EXPECT_EQ(rig.tip("main"), before);
    EXPECT_NE(rig.git({"branch", "--list", "feature"}), "");
}

TEST_F(MergeCleanupTest, ALinkedWorktreeIsNotTouched) {
    // Git refuses to check out a branch in two worktrees, so the main checkout has to leave
    // feature first.
    rig.checkout("main");
    rig.git({"worktree", "add", "-q", rig.sandbox / "linked", "feature"});
    rig.forgetCommands();
    Worktree linked{"repo", rig.path, "feature", rig.sandbox / "linked"};
    EXPECT_EQ(rig.ops.cleanUpAfterMerge(linked, "feature"), MergeCleanupReport{});
    EXPECT_TRUE(rig.gitWords().empty());
}

TEST(MergeCleanupFetchTest, FetchesOnlyWhenTheLastFetchIsAMinuteOld) {
    struct Case {
        std::optional<double> secondsAgo;
        bool fetches;
    };
    // No recorded fetch counts as due, and the limit is inclusive: 30 seconds skips the fetch,
    // exactly 60 runs it.
    for (const auto& c : {Case{std::nullopt, true}, Case{30, false}, Case{60, true}, Case{600, true}}) {
        // A new rig for each case, because a cleanup that fetches records the time and would
        // affect the next case.
        BranchRig rig;
        Words progress;
        rig.ops.progress = [&](const std::string& line) { progress.push_back(line); };
        if (c.secondsAgo)
            rig.ops.store.updatePersisting([&](AppMetadata& record) {
                record.gitFetchedAt[rig.path] = Date::now().adding(-*c.secondsAgo);
            });
        // On the default branch and level with origin: nothing to report.
        EXPECT_EQ(rig.ops.cleanUpAfterMerge(rig.worktree(), "feature"), MergeCleanupReport{});
        EXPECT_EQ(rig.commands("fetch").size(), c.fetches ? 1u : 0u) << c.secondsAgo.value_or(-1);
        EXPECT_EQ(progress.size(), c.fetches ? 1u : 0u);
        EXPECT_TRUE(rig.commands("checkout").empty());
    }
}

TEST(MergeCleanupRebaseTest, LocalCommitsAreRebasedAndSigned) {
    BranchRig rig;
    testing::ThrowawaySshSigningKey key;
    key.configure(rig.path);
    rig.defaults->set("requireSignedCommits", true);
    rig.git({"checkout", "-q", "-b", "elsewhere"});
    rig.commit("theirs");
    rig.git({"push", "-q", "origin", "elsewhere:main"});
    rig.checkout("main");
    // Deleted by force, as local main does not contain its commit. Left in place, it would count
    // as merged after the rebase and add a deletion note.
    rig.git({"branch", "-D", "elsewhere"});
    // Local main and origin's main now each have a commit the other lacks, so a fast-forward is
    // impossible.
    rig.commit("mine");

    auto report = rig.ops.cleanUpAfterMerge(rig.worktree(), "elsewhere");
    EXPECT_EQ(report.notes, Words{"Rebased 1 local commits onto `origin/main`."});
    EXPECT_EQ(report.failures, Words{});
    // Origin's tip is the direct parent, so the local commit was replayed on top and no merge
    // commit was made.
    EXPECT_EQ(rig.tip("HEAD~1"), rig.tipIn(rig.origin, "main"));
    // Git prints G for a good signature, so the rebased commit was signed again.
    EXPECT_EQ(rig.git({"log", "-1", "--format=%G?"}), "G\n");
}

TEST(MergeCleanupDeletionTest, MergedBranchesAndOneCheckedOutElsewhere) {
    BranchRig rig;
    // These start at main's own tip without commits of their own, so all three count as merged.
    for (const char* name : {"fix", "docs", "held"})
        rig.git({"branch", name});
    // Git will not delete a branch that another worktree has checked out. That becomes a failure
    // in the report and does not stop the other deletions.
    rig.git({"worktree", "add", "-q", rig.sandbox / "held-worktree", "held"});
    rig.branch("unmerged");
    rig.checkout("main");

    auto report = rig.ops.cleanUpAfterMerge(rig.worktree(), "fix");
    EXPECT_EQ(report.notes, Words{"Deleted merged branches: `docs`, `fix`."});
    EXPECT_EQ(report.failures, Words{"Deleting merged branch `held` failed; it is still there."});
    EXPECT_EQ(GitClient::lines(rig.git({"branch", "--format=%(refname:short)"})),
              (Words{"held", "main", "unmerged"}));
}

TEST(MergeCleanupDeletionTest, NoDefaultBranchAndAFailedFetch) {
    BranchRig rig;
    rig.git({"remote", "set-head", "origin", "--delete"});
    // The recorded origin is gone.
    std::filesystem::remove_all(rig.origin);
    // With origin/HEAD deleted and no local main left, the cleanup finds no branch to return to.
    rig.git({"branch", "-m", "main", "trunk"});
    auto report = rig.ops.cleanUpAfterMerge(rig.worktree(), "feature");
    EXPECT_EQ(report.notes, Words{});
    // Fatal, because the lines below index both entries. The failed fetch does not end the
    // cleanup, so the missing default branch is reported after it.
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_TRUE(report.failures[0].starts_with("Fetching repo failed: `git fetch --prune --multiple origin`"))
        << report.failures[0];
    EXPECT_EQ(report.failures[1], "repo has no default branch to return to.");
    EXPECT_TRUE(rig.commands("checkout").empty());
}

} // namespace
} // namespace corvanta
