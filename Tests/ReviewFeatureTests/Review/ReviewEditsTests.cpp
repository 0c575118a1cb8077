// Rejecting selected lines and resetting or deleting files from the review screen, on real repositories.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "ReviewFeature/Review/WorktreeFileRemoval.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

std::string contents(const std::string& path) {
    return readFile(path);
}

// The pointer leads into the model's own list, so look the file up again after a reload instead of
// keeping it. A path the review does not list gives nullptr, which the tests use to prove that a
// file has left the review.
const DiffFile* fileNamed(const ReviewModel& model, const std::string& path) {
    for (const auto& file : model.files())
        if (file.path == path)
            return &file;
    return nullptr;
}

// Selects every changed line of the file's first hunk.
void selectAll(ReviewModel& model, const DiffFile& file) {
    // Only hunk 0 is covered; at(0) throws for a file without hunks, such as an emptied new file.
    const auto& hunk = file.hunks.at(0);
    for (std::size_t i = 0; i < hunk.lines.size(); ++i)
        if (hunk.lines[i].kind != DiffLine::Kind::context)
            model.toggle(file, DiffSelection{0, static_cast<std::int64_t>(i)});
}

// The member order matters: path needs the sandbox, and the model needs both the rig and the path.
// Destruction runs the other way, so the model goes before the rig and the repository it works on.
struct Worktree {
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    std::unique_ptr<ReviewModel> model = rig.model(path);

    // Both files are committed here, so each test starts with a clean tree and its own edits are
    // the only changes. The model exists already but has not been told to load; a test makes its
    // changes first and then calls load().
    Worktree() {
        sandbox.commitFile(path, "a.txt", "one\ntwo\n", "Add a");
        sandbox.commitFile(path, "b.txt", "uno\ndos\n", "Add b");
    }
    // The scope has to be set before the reload, which then reads the changes for that scope.
    // Returning only when the reload is done lets a test look at files() at once.
    void load(ReviewScope scope) {
        model->setScope(scope);
        await(model->reload());
    }
    // One name per line, each ending in a newline, or "" when the index equals HEAD.
    std::string staged() const { return sandbox.git(path, {"diff", "--cached", "--name-only"}); }
};

TEST(ReviewEdits, TogglingALineTwiceLeavesAnEmptySetUnderTheFile) {
    Worktree work;
    writeFile(work.path + "/a.txt", "one\ntwo\nthree\n");
    work.load(ReviewScope::uncommitted);
    const auto& file = *fileNamed(*work.model, "a.txt");
    work.model->toggle(file, DiffSelection{0, 2});
    EXPECT_EQ(work.model->selections().at("a.txt").size(), 1u);
    work.model->toggle(file, DiffSelection{0, 2});
    // The entry outlives its last line, so selections().empty() is false here although nothing is
    // selected. Whoever asks whether lines are selected has to look into the sets. The assertion
    // comes first because at() throws on a missing key.
    ASSERT_TRUE(work.model->selections().contains("a.txt"));
    EXPECT_TRUE(work.model->selections().at("a.txt").empty());
}

TEST(ReviewEdits, RejectsSelectedUncommittedLinesWhereverTheChangeLies) {
    struct Case {
        const char* name;
        std::function<void(Worktree&)> change;
        std::string file;
        std::string expected; // the file's contents afterwards; "" with `gone`
        bool gone = false;
    };
    std::vector<Case> cases{
        {"tracked, unstaged", [](Worktree& w) { writeFile(w.path + "/a.txt", "one\ntwo\nthree\n"); }, "a.txt",
         "one\ntwo\n"},
        {"tracked, staged",
         [](Worktree& w) {
             // Here the added line is in the index as well as in the file, so rejecting it must
             // undo both; staged() and contents() check one each.
             writeFile(w.path + "/a.txt", "one\ntwo\nthree\n");
             w.sandbox.git(w.path, {"add", "a.txt"});
         },
         "a.txt", "one\ntwo\n"},
        {"untracked", [](Worktree& w) { writeFile(w.path + "/new.txt", "fresh\n"); }, "new.txt", "", true},
    };
    for (const auto& test : cases) {
        // A fresh repository for each row keeps the edits and index of one case out of the next.
        Worktree work;
        test.change(work);
        work.load(ReviewScope::uncommitted);
        const auto* file = fileNamed(*work.model, test.file);
        ASSERT_NE(file, nullptr) << test.name;
        selectAll(*work.model, *file);
        await(work.model->rejectSelected());
        EXPECT_EQ(work.model->status(), "Rejected selected lines.") << test.name;
        EXPECT_EQ(work.staged(), "") << test.name << ": nothing of it stays in the index";
        if (test.gone)
            EXPECT_TRUE(!std::filesystem::exists(work.path + "/" + test.file) ||
                        contents(work.path + "/" + test.file).empty())
                << test.name;
        else
            EXPECT_EQ(contents(work.path + "/" + test.file), test.expected) << test.name;
        EXPECT_TRUE(work.model->selections().empty()) << test.name << ": the reload clears them";
        // An emptied untracked file is still a new file, and the review lists it as one.
        const auto* left = fileNamed(*work.model, test.file);
        if (test.gone && std::filesystem::exists(work.path + "/" + test.file))
            EXPECT_TRUE(left && left->isEmpty && left->hunks.empty()) << test.name;
        else
            EXPECT_EQ(left, nullptr) << test.name;
    }
}

TEST(ReviewEdits, ASecondFileThatNoLongerAppliesStopsTheRestAfterTheFirst) {
    Worktree work;
    writeFile(work.path + "/a.txt", "one\ntwo\nthree\n");
    writeFile(work.path + "/b.txt", "uno\ndos\ntres\n");
    work.load(ReviewScope::uncommitted);
    selectAll(*work.model, *fileNamed(*work.model, "a.txt"));
    selectAll(*work.model, *fileNamed(*work.model, "b.txt"));
    // Changed after the load, so the selected lines of b.txt come from a diff that its contents no
    // longer match, while a.txt still fits.
    writeFile(work.path + "/b.txt", "something else entirely\n");
    // Counted just before the rejection, so that only entries it adds are compared.
    auto before = work.rig.log.entries().size();

    await(work.model->rejectSelected());
    // Rejecting several files is not all or nothing: a.txt, done first, stays rejected when b.txt
    // fails, and b.txt keeps its newer contents.
    EXPECT_EQ(contents(work.path + "/a.txt"), "one\ntwo\n");
    EXPECT_EQ(contents(work.path + "/b.txt"), "something else entirely\n");
    EXPECT_EQ(work.rig.log.entries().size(), before + 1) << "one error";
    EXPECT_TRUE(work.rig.log.entries().back().isError);
    // The failure is told through the log alone; the status carries neither a success nor an
    // error.
    EXPECT_EQ(work.model->status(), std::nullopt);
    EXPECT_EQ(work.model->selections().size(), 2u) << "no reload: the old selection stays";
}

TEST(ReviewEdits, RejectingLinesOfTheLastCommitAmendsItWithItsMessageAndOnlyThose) {
    Worktree work;
    work.sandbox.git(work.path, {"checkout", "-q", "-b", "topic"});
    writeFile(work.path + "/a.txt", "one\ntwo\nthree\n");
    writeFile(work.path + "/b.txt", "uno\ndos\ntres\n");
    // Both files are tracked, so -a takes them into one commit. Its message has a body, which
    // shows whether amending keeps more than the subject.
    work.sandbox.git(work.path, {"commit", "-qam", "Count on\n\nWith a body."});
    work.load(ReviewScope::lastCommit);
    selectAll(*work.model, *fileNamed(*work.model, "a.txt"));

    await(work.model->rejectSelected());
    EXPECT_EQ(work.model->status(), "Rejected selected lines.");
    // The message ends in a newline of its own and git log adds another, hence two at the end.
    EXPECT_EQ(work.sandbox.git(work.path, {"log", "-1", "--format=%B"}), "Count on\n\nWith a body.\n\n");
    // With an empty format only the file names are printed. The sole change to a.txt was rejected,
    // so the amended commit touches b.txt alone.
    EXPECT_EQ(work.sandbox.git(work.path, {"show", "--name-only", "--format=", "HEAD"}), "b.txt\n");
    EXPECT_EQ(contents(work.path + "/a.txt"), "one\ntwo\n");
    // A clean status shows that the rejected line left the working file along with the commit,
    // instead of turning up as an uncommitted change.
    EXPECT_EQ(work.sandbox.git(work.path, {"status", "--porcelain"}), "");
}

TEST(ReviewEdits, RejectingLinesOfTheLastCommitRefusesWhileOtherWorkIsStaged) {
    Worktree work;
    writeFile(work.path + "/a.txt", "one\ntwo\nthree\n");
    work.sandbox.git(work.path, {"commit", "-qam", "Three"});
    work.load(ReviewScope::lastCommit);
    selectAll(*work.model, *fileNamed(*work.model, "a.txt"));
    // Staged after the load and without another reload, so the refusal has to come from the state
    // of the index when the lines are rejected. An ordinary git amend would take staged.txt into
    // the commit.
    writeFile(work.path + "/staged.txt", "mine\n");
    work.sandbox.git(work.path, {"add", "staged.txt"});
    auto head = work.sandbox.head(work.path);

    await(work.model->rejectSelected());
    EXPECT_EQ(work.sandbox.head(work.path), head) << "the commit is untouched";
    EXPECT_EQ(contents(work.path + "/a.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(work.staged(), "staged.txt\n");
    ASSERT_TRUE(work.model->status());
    // Only the word is checked, so the sentence around it may change.
    EXPECT_NE(work.model->status()->find("staged"), std::string::npos);
}

TEST(ReviewEdits, ResettingAFileRestoresItFromHeadAndAFailureShowsInTheStatus) {
    Worktree work;
    writeFile(work.path + "/a.txt", "changed\n");
    work.load(ReviewScope::uncommitted);
    EXPECT_TRUE(await(work.model->resetFile(*fileNamed(*work.model, "a.txt"))));
    EXPECT_EQ(contents(work.path + "/a.txt"), "one\ntwo\n");
    // No load() is called in between: a successful reset brings the list up to date itself.
    EXPECT_TRUE(work.model->files().empty());

    // A name that reads as pathspec magic names only itself: nothing else is restored.
    writeFile(work.path + "/b.txt", "changed\n");
    // To git, ":!a.txt" can mean everything except a.txt. Read that way, the reset would restore
    // b.txt, so b.txt is changed beforehand and must keep its change.
    DiffFile magic(":!a.txt", {});
    EXPECT_FALSE(await(work.model->resetFile(magic)));
    EXPECT_EQ(contents(work.path + "/b.txt"), "changed\n");
    ASSERT_TRUE(work.model->status());
    EXPECT_TRUE(work.model->status()->starts_with("Resetting :!a.txt failed: ")) << *work.model->status();
}

TEST(ReviewEdits, DeletesAFileOrALinkButRefusesFoldersAndPathsLeadingOut) {
    Worktree work;
    writeFile(work.path + "/new.txt", "fresh\n");
    std::filesystem::create_symlink("/etc/hostname", work.path + "/link");
    work.load(ReviewScope::uncommitted);
    EXPECT_TRUE(await(work.model->deleteFile(DiffFile("new.txt", {}))));
    EXPECT_FALSE(std::filesystem::exists(work.path + "/new.txt"));
    EXPECT_TRUE(await(work.model->deleteFile(DiffFile("link", {}))));
    // exists() follows links and would also be false for a link left behind with its target gone;
    // is_symlink() asks about the entry itself.
    EXPECT_FALSE(std::filesystem::is_symlink(work.path + "/link"));
    EXPECT_TRUE(std::filesystem::exists("/etc/hostname")) << "a link goes, never its target";

    // Outside: a sibling folder the worktree's neighbour owns, reached by "..", by a link and whole.
    auto outside = work.sandbox / "outside";
    std::filesystem::create_directories(outside);
    writeFile(outside + "/keep.txt", "keep\n");
    std::filesystem::create_directory_symlink(outside, work.path + "/out");
    auto nested = work.sandbox.makeRepository("app/nested").path;

    struct Case {
        const char* path;
        const char* reason;
    };
    // Each path is paired with a word its message must contain. "out/keep.txt" looks like a path
    // inside the worktree, but its folder is a link leading out, so it is refused for the link.
    std::vector<Case> refusals{
        {"../outside/keep.txt", "outside"},
        {"out/keep.txt", "link"},
        {"nested", "folder"},
        {"/etc/hostname", "outside"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_FALSE(await(work.model->deleteFile(DiffFile(refusal.path, {})))) << refusal.path;
        ASSERT_TRUE(work.model->status()) << refusal.path;
        EXPECT_TRUE(work.model->status()->starts_with(std::string("Deleting ") + refusal.path + " failed: "))
            << *work.model->status();
        EXPECT_NE(work.model->status()->find(refusal.reason), std::string::npos) << *work.model->status();
    }
    // The messages alone would not prove that nothing was deleted, so the file outside and the
    // nested repository are checked as well.
    EXPECT_EQ(contents(outside + "/keep.txt"), "keep\n");
    EXPECT_TRUE(std::filesystem::exists(nested + "/README"));
}

// The agent swaps a folder of the workspace on the worktree's own way for a link to the user's files:
// the file of that name there is not the worktree's, and it stays.
TEST(ReviewEdits, DeletingAFileFollowsNoLinkOnTheWorktreesOwnWay) {
    GitSandbox sandbox;
    auto user = sandbox / "user";
    std::filesystem::create_directories(user + "/app");
    writeFile(user + "/app/keep.txt", "mine\n");
    std::filesystem::create_directories(sandbox / "workspace");
    // Through this link workspace/worktrees/app is really user/app. The link lies above the
    // worktree's folder, so looking only at "keep.txt" below that folder would not find it.
    std::filesystem::create_directory_symlink(user, sandbox / "workspace/worktrees");
    try {
        // Called directly, without a model, so the refusal arrives as an exception and not as a
        // status text. Returning normally counts as a failure.
        removeWorktreeFile(sandbox / "workspace/worktrees/app", "keep.txt");
        ADD_FAILURE() << "deleted through a link";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "The worktree's folder is reached through a link or a file; nothing is deleted through a link.");
    }
    EXPECT_EQ(contents(user + "/app/keep.txt"), "mine\n");
}

} // namespace
