// The commit selection and the amend of the last commit, on real repositories.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaUITests/Support/PerformanceLogCapture.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The files have no hunks, since the commit selection works on their paths alone.
std::vector<DiffFile> threeFiles() {
    return {DiffFile("a.txt", {}), DiffFile("b.txt", {}), DiffFile("c.txt", {})};
}

TEST(ReviewCommitting, CountAndPathsFollowTheTicks) {
    struct Case {
        const char* name;
        std::set<std::string> excluded;
        std::int64_t count;
        std::vector<std::string> paths;
    };
    // An empty path list has two meanings: with nothing excluded it stands for every change (count
    // 3), with everything excluded for none (count 0), so the count must be read with it.
    // Excluding a path that is not listed takes nothing away, yet the three paths are then spelled
    // out.
    std::vector<Case> cases{
        {"nothing excluded: every change", {}, 3, {}},
        {"one of three", {"b.txt"}, 2, {"a.txt", "c.txt"}},
        {"everything: nothing", {"a.txt", "b.txt", "c.txt"}, 0, {}},
        {"a path no longer listed", {"gone.txt"}, 3, {"a.txt", "b.txt", "c.txt"}},
    };
    // One model serves all cases, as setting the exclusions replaces the whole set and nothing
    // carries over from the case before.
    ReviewRig rig;
    auto model = rig.model("/nowhere");
    model->setFiles(threeFiles());
    for (const auto& test : cases) {
        model->setExcludedFromCommit(test.excluded);
        EXPECT_EQ(model->committingCount(), test.count) << test.name;
        EXPECT_EQ(model->pathsToCommit(), test.paths) << test.name;
    }
    model->setExcludedFromCommit({});
    // Ticking a file again removes its entry, and ticking one that was not excluded adds none, so
    // the set ends empty.
    model->setCommitting(false, "b.txt");
    model->setCommitting(true, "b.txt");
    model->setCommitting(true, "never.txt");
    EXPECT_TRUE(model->excludedFromCommit().empty());
}

TEST(ReviewCommitting, AmendIsAllowedOnlyWhenSomethingChangesAndSomethingStays) {
    struct Case {
        const char* name;
        std::function<void(ReviewModel&)> arrange;
        bool allowed;
    };
    // Starts from a state where an amend is refused for one reason only: nothing has been edited.
    // Each case then changes what it is about.
    auto base = [](ReviewModel& model) {
        model.setScope(ReviewScope::lastCommit);
        model.setLastCommitHash("abc123");
        model.setFiles(threeFiles());
    };
    std::vector<Case> cases{
        {"unedited, every file ticked", [](ReviewModel&) {}, false},
        {"one file unticked", [](ReviewModel& m) { m.setCommitting(false, "a.txt"); }, true},
        {"message edited", [](ReviewModel& m) { m.setCommitMessage("New words"); }, true},
        {"every file unticked",
         [](ReviewModel& m) {
             // Unticking all three files would leave nothing in the commit, so this is refused
             // although the selection did change.
             m.setExcludedFromCommit({"a.txt", "b.txt", "c.txt"});
         },
         false},
        {"an empty commit with an edited message",
         [](ReviewModel& m) {
             // Here the commit has no files to begin with, so rewording it takes nothing out and
             // is allowed, unlike unticking every file.
             m.setFiles({});
             m.setCommitMessage("New words");
         },
         true},
        {"uncommitted scope",
         [](ReviewModel& m) {
             // This and the later refused cases edit the message too. That edit alone would allow
             // the amend, so the refusal must come from the state being tested.
             m.setScope(ReviewScope::uncommitted);
             m.setCommitMessage("New words");
         },
         false},
        {"upstream scope",
         [](ReviewModel& m) {
             m.setScope(ReviewScope::upstream);
             m.setCommitMessage("New words");
         },
         false},
        {"a single commit shown",
         [](ReviewModel& m) {
             m.setCommitTarget("abc");
             m.setCommitMessage("New words");
         },
         false},
        {"a stack entry shown",
         [](ReviewModel& m) {
             m.setStackTarget(ReviewModel::StackTarget{"main", "topic"});
             m.setCommitMessage("New words");
         },
         false},
        {"while amending",
         [](ReviewModel& m) {
             m.setIsAmending(true);
             m.setCommitMessage("New words");
         },
         false},
        {"no HEAD hash",
         [](ReviewModel& m) {
             m.setLastCommitHash(std::nullopt);
             m.setCommitMessage("New words");
         },
         false},
    };
    for (const auto& test : cases) {
        ReviewRig rig;
        auto model = rig.model("/nowhere");
        base(*model);
        test.arrange(*model);
        EXPECT_EQ(model->canAmendLastCommit(), test.allowed) << test.name;
    }
}

// Moves HEAD (a commit of "c.txt" and "b.txt") at the start of the first `moves` amend attempts.
class MovingHead : public ProcessRunner {
public:
    // The sandbox is kept by reference and must outlive the runner; the worktree path is copied.
    MovingHead(const GitSandbox& sandbox, std::string worktree, int moves)
        : sandbox_(sandbox), worktree_(std::move(worktree)), moves_(moves) {}
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command, const std::optional<std::string>& directory,
                      const Environment& environment, std::optional<std::int64_t> limit,
                      std::stop_token stop) override {
        // Recognises an amend attempt by its read-tree command and commits just before passing it
        // on, so HEAD moves after the model has read it. Other commands go straight through.
        if (std::find(command.begin(), command.end(), "read-tree") != command.end() && moves_ > 0) {
            --moves_;
            auto n = std::to_string(++moved_);
            // The number makes the content differ each time; with the same text again, the second
            // git commit would find nothing to commit and fail.
            writeFile(worktree_ + "/b.txt", "agent " + n + "\n");
            writeFile(worktree_ + "/c.txt", "agent " + n + "\n");
            sandbox_.git(worktree_, {"add", "b.txt", "c.txt"});
            sandbox_.git(worktree_, {"commit", "-q", "-m", "Agent " + n});
        }
        return inner_.run(command, directory, environment, limit, std::move(stop));
    }

private:
    const GitSandbox& sandbox_;
    std::string worktree_;
    std::atomic<int> moves_;
    int moved_ = 0;
    FoundationProcessRunner inner_;
};

struct Commit {
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    std::unique_ptr<ReviewModel> model;

    // With no moves the runner merely forwards, which gives a plain amend. The scope is set before
    // the reload, so the model starts with the two files of the last commit.
    explicit Commit(int moves = 0) {
        writeFile(path + "/a.txt", "a\n");
        writeFile(path + "/b.txt", "b\n");
        sandbox.git(path, {"add", "a.txt", "b.txt"});
        sandbox.git(path, {"commit", "-q", "-m", "Two files"});
        model = rig.model(path, std::make_shared<MovingHead>(sandbox, path, moves));
        model->setScope(ReviewScope::lastCommit);
        await(model->reload());
    }
    // Git's %B prints the message with its line break and log adds another, which is why the
    // expected texts end in two.
    std::string message() const { return sandbox.git(path, {"log", "-1", "--format=%B"}); }
    // The empty format suppresses the commit's header, leaving one path per line.
    std::string committed() const { return sandbox.git(path, {"show", "--name-only", "--format=", "HEAD"}); }
};

TEST(ReviewCommitting, AnAmendLeavesTheUntickedFileOutWithTheMessageUnchanged) {
    Commit commit;
    ASSERT_EQ(paths(commit.model->files()), (std::vector<std::string>{"a.txt", "b.txt"}));
    commit.model->setCommitting(false, "b.txt");
    await(commit.model->amendLastCommit());
    EXPECT_EQ(commit.committed(), "a.txt\n");
    EXPECT_EQ(commit.message(), "Two files\n\n");
    // b.txt was new in this commit, so once it is left out, HEAD no longer has it while the index
    // still does: "A" for staged as added, then a blank because the worktree agrees. a.txt is
    // clean and not listed.
    EXPECT_EQ(commit.sandbox.git(commit.path, {"status", "--porcelain"}), "A  b.txt\n")
        << "the left-out change stays, uncommitted";
    EXPECT_EQ(commit.model->status(), "Amended the last commit.");
    // A finished amend clears the selection, so the next commit does not silently leave b.txt out
    // again.
    EXPECT_TRUE(commit.model->excludedFromCommit().empty());
    EXPECT_FALSE(commit.model->isAmending());
    EXPECT_EQ(paths(commit.model->files()), (std::vector<std::string>{"a.txt"}));
}

TEST(ReviewCommitting, AMovedHeadIsRetriedOnceWithTheEditAndTheUntickedFilesItStillHolds) {
    // One move: the first attempt meets a HEAD that has just changed, and the retry finds it at
    // rest.
    Commit commit(1);
    PerformanceLogCapture performance;
    commit.model->setCommitMessage("Edited words");
    commit.model->setCommitting(false, "b.txt");
    await(commit.model->amendLastCommit());

    // The new HEAD (the agent's commit of b.txt and c.txt) got the edit, without b.txt.
    EXPECT_EQ(commit.message(), "Edited words\n\n");
    // The agent's commit holds b.txt and c.txt. The untick of b.txt carries over to it, so c.txt
    // alone remains; a.txt belongs to the commit beneath.
    EXPECT_EQ(commit.committed(), "c.txt\n");
    EXPECT_EQ(commit.model->status(), "Amended the last commit.");
    EXPECT_FALSE(commit.model->isAmending());
    // The first refusal goes to the performance log, while the loop below checks that the user's
    // log got no error for it.
    EXPECT_TRUE(
        performance.messages().find("Amend of app: The last commit changed before it could be amended.") !=
        std::string::npos);
    for (const auto& entry : commit.rig.log.entries())
        EXPECT_FALSE(entry.isError) << entry.message;
}

TEST(ReviewCommitting, ASecondMovedHeadEndsWithTheErrorAndNoThirdAttempt) {
    // Three moves are available but two attempts use only two. A third attempt would have made
    // "Agent 3", so the message found below proves that there was none.
    Commit commit(3);
    commit.model->setCommitMessage("Edited words");
    await(commit.model->amendLastCommit());
    auto errors = std::count_if(commit.rig.log.entries().begin(), commit.rig.log.entries().end(),
                                [](const auto& entry) { return entry.isError; });
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(
        commit.rig.log.entries().back().message,
        "app: Amend failed after refreshing the changed commit: The last commit changed before it could "
        "be amended.");
    EXPECT_EQ(commit.message(), "Agent 2\n\n") << "the agent's commits stand";
    EXPECT_EQ(commit.model->commitMessage(), "Edited words") << "the edit survives for the next try";
    EXPECT_FALSE(commit.model->isAmending());
    EXPECT_EQ(commit.model->status(), std::nullopt);
}

TEST(ReviewCommitting, ADraftFillsOnlyAnEmptyMessageAndLinuxHasNoDraftingModel) {
    ReviewRig rig;
    auto model = rig.model("/nowhere");
    // White space alone counts as an empty message, so a draft is attempted; when it fails, the
    // text must stay as it was.
    model->setCommitMessage(" \n\t");
    EXPECT_FALSE(await(model->generateCommitMessage()));
    EXPECT_EQ(model->commitMessage(), " \n\t");
    ASSERT_EQ(rig.messages().size(), 1u);
    EXPECT_EQ(rig.messages()[0],
              "app: The on-device model could not draft a commit message for these changes.");
    model->setCommitMessage("Mine");
    // A message is already there, so the call succeeds without drafting: the text is not replaced
    // and the log keeps its single entry.
    EXPECT_TRUE(await(model->generateCommitMessage()));
    EXPECT_EQ(rig.messages().size(), 1u);
}

} // namespace
