/*
 * Runs the review model's reload against real git repositories and checks what each scope, stack
 * entry or single commit leaves in the model. Repositories builds a clone with its worktrees,
 * ReviewRig supplies the base, threads, log and service status, and two ProcessRunner subclasses
 * hold back or fail chosen git commands and pass the others to a real runner. A test sets the
 * scope and targets first, awaits reload, and then reads the fields. Later tests cover overlapping
 * reloads, a removed worktree, failing commands and unusual file names.
 */
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Diffs/DiffParser.h"
#include "CorvantaUITests/Support/PerformanceLogCapture.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Holds the branch diff ("<base>...HEAD") until released, so a test decides which answer comes last.
class GatedRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    // Blocks the calling thread at the gate, so the model must run its commands away from the
    // test's thread; otherwise the test could never reach release().
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        bool gated = false;
        for (const auto& word : command)
            gated = gated || word.ends_with("...HEAD");
        if (gated) {
            // The lock lives only in this block. The real command below runs without it, so
            // holding(), release() and other commands are not kept waiting by a running process.
            std::unique_lock lock(mutex_);
            held_ = true;
            // The predicate covers a release that came before the wait as well as a spurious
            // wakeup; in both cases open_ decides, not the notification.
            opened_.wait(lock, [this] { return open_; });
        }
        return inner_.run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }
    // Tells that a gated command has arrived at some time, not that it is still waiting: held_ is
    // never set back to false.
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Opens the gate for good. Branch diffs that arrive later pass straight through, because open_
    // stays true.
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    FoundationProcessRunner inner_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool held_ = false;
    bool open_ = false;
};

// A clone of a bare remote: "work" on branch "pushed" (one commit pushed, one not, a changed README
// and an untracked file), and worktrees "unpushed" (a branch never pushed), "stack" (branch "upper"
// on "lower" on main) and "detached" (HEAD detached at main).
struct Repositories {
    GitSandbox sandbox;
    std::string work, unpushed, stack, detached, pushedCommit;

    // The order of these steps makes the states the tests count on. The first commit is pushed
    // before the second is made, which leaves "pushed" one commit ahead of its upstream, and
    // README and notes.txt are written after the last commit, so they stay uncommitted.
    Repositories() {
        auto remote = sandbox.makeBareRemote("remote.git");
        auto seed = sandbox.makeRepository("seed").path;
        sandbox.git(seed, {"remote", "add", "origin", remote});
        sandbox.git(seed, {"push", "-q", "origin", "main"});
        work = sandbox.cloneRepository(remote, "work").path;
        sandbox.git(work, {"checkout", "-q", "-b", "pushed"});
        pushedCommit = sandbox.commitFile(work, "pushed.txt", "pushed\n", "Pushed work");
        // The -u records origin/pushed as the branch's upstream, which the upstream scope and
        // hasUpstream() need.
        sandbox.git(work, {"push", "-q", "-u", "origin", "pushed"});
        sandbox.commitFile(work, "local.txt", "local\n", "Local work");
        writeFile(work + "/README", "hello\nchanged\n");
        writeFile(work + "/notes.txt", "notes\n");

        unpushed = sandbox / "unpushed";
        // Starts from origin/main rather than from the checked-out branch, so pushed.txt and
        // local.txt are not part of this worktree's history.
        sandbox.git(work, {"worktree", "add", "-q", "-b", "unpushed", unpushed, "origin/main"});
        sandbox.commitFile(unpushed, "new.txt", "new\n", "Unpushed work");

        stack = sandbox / "stack";
        sandbox.git(work, {"worktree", "add", "-q", "-b", "lower", stack, "origin/main"});
        sandbox.commitFile(stack, "lower.txt", "lower\n", "Lower work");
        // "upper" branches off while "lower" is checked out, so it contains the commit of
        // lower.txt too. That is why the whole branch shows two files and the stack entry only
        // upper.txt.
        sandbox.git(stack, {"checkout", "-q", "-b", "upper"});
        sandbox.commitFile(stack, "upper.txt", "upper\n", "Upper work");

        detached = sandbox / "detached";
        sandbox.git(work, {"worktree", "add", "-q", "--detach", detached, "origin/main"});
    }
};

// Moves on by one character after a match, so overlapping matches count as well: "aa" is found
// twice in "aaa", at 0 and at 1.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A coroutine with its state as parameters: a lambda's captures would not outlive its first suspension.
QCoro::Task<> reloadThenMark(ReviewModel* model, bool* done) {
    // The model and the flag are held by pointer across the suspension, so both must outlive this
    // coroutine. The flag turns true only once reload has finished, whether or not that reload
    // wrote anything.
    auto reloading = model->reload();
    co_await reloading;
    *done = true;
}

TEST(ReviewReloadTest, EachScopeOnEachRepositoryState) {
    Repositories repositories;
    struct Case {
        std::string label;
        std::string worktree;
        ReviewModel::Scope scope;
        std::optional<std::string> base;
        std::optional<ReviewModel::StackTarget> stackTarget;
        std::optional<std::string> commitTarget;
        std::vector<std::string> files;
        // Counts the base entry too, so it is one more than the commits under review: "pushed,
        // branch" has the local commit, the pushed commit and the base, which makes 3 here and 2
        // below. Scopes that show no commit list expect 0, even where one commit is reviewed.
        std::size_t branchCommits;
        std::size_t reviewedCommits; // "commit " entries of the local-review context
        std::optional<std::string> status;
        bool showsUncommitted;
        // False for "pushed, one commit" although that branch has an upstream: a reload with a
        // commit target leaves this flag alone, and a fresh model starts with false.
        bool hasUpstream;
        std::string message;
    };
    const auto& r = repositories;
    const std::optional<std::string> main = "origin/main";
    const std::vector<Case> cases = {
        {"dirty, uncommitted",
         r.work,
         ReviewModel::Scope::uncommitted,
         main,
         {},
         {},
         {"README", "notes.txt"},
         0,
         0,
         {},
         true,
         true,
         ""},
        {"unpushed, uncommitted",
         r.unpushed,
         ReviewModel::Scope::uncommitted,
         main,
         {},
         {},
         {},
         0,
         0,
         {},
         true,
         false,
         ""},
        {"detached, uncommitted",
         r.detached,
         ReviewModel::Scope::uncommitted,
         main,
         {},
         {},
         {},
         0,
         0,
         {},
         true,
         false,
         ""},
        {"pushed, last commit",
         r.work,
         ReviewModel::Scope::lastCommit,
         main,
         {},
         {},
         {"local.txt"},
         0,
         1,
         {},
         false,
         true,
         "Local work"},
        {"pushed, upstream",
         r.work,
         ReviewModel::Scope::upstream,
         main,
         {},
         {},
         {"local.txt"},
         2,
         1,
         {},
         false,
         true,
         "Local work"},
        {"pushed, branch",
         r.work,
         ReviewModel::Scope::branch,
         main,
         {},
         {},
         {"local.txt", "pushed.txt"},
         3,
         2,
         {},
         false,
         true,
         "Local work"},
        {"pushed, one commit",
         r.work,
         ReviewModel::Scope::branch,
         main,
         {},
         r.pushedCommit,
         {"pushed.txt"},
         0,
         1,
         {},
         false,
         false,
         "Pushed work"},
        {"unpushed, upstream",
         r.unpushed,
         ReviewModel::Scope::upstream,
         main,
         {},
         {},
         {},
         0,
         0,
         "This branch has not been pushed yet.",
         false,
         false,
         "Unpushed work"},
        {"unpushed, branch",
         r.unpushed,
         ReviewModel::Scope::branch,
         main,
         {},
         {},
         {"new.txt"},
         2,
         1,
         {},
         false,
         false,
         "Unpushed work"},
        {"unpushed, branch without base",
         r.unpushed,
         ReviewModel::Scope::branch,
         {},
         {},
         {},
         {},
         0,
         0,
         "No base branch to diff against.",
         false,
         false,
         "Unpushed work"},
        {"stack, branch",
         r.stack,
         ReviewModel::Scope::branch,
         main,
         {},
         {},
         {"lower.txt", "upper.txt"},
         3,
         2,
         {},
         false,
         false,
         "Upper work"},
        {"stack, entry",
         r.stack,
         ReviewModel::Scope::branch,
         main,
         ReviewModel::StackTarget{"lower", "upper"},
         {},
         {"upper.txt"},
         0,
         1,
         {},
         false,
         false,
         "Upper work"},
        {"detached, upstream",
         r.detached,
         ReviewModel::Scope::upstream,
         main,
         {},
         {},
         {},
         0,
         0,
         {},
         false,
         false,
         "Initial commit"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        // A new rig for each row keeps the remembered scope, the log and the service status of one
        // row out of the next.
        ReviewRig rig;
        rig.base = each.base;
        auto model = rig.model(each.worktree);
        model->setScope(each.scope);
        model->setStackTarget(each.stackTarget);
        model->setCommitTarget(each.commitTarget);
        await(model->reload());

        EXPECT_EQ(paths(model->files()), each.files);
        EXPECT_EQ(model->branchCommits().size(), each.branchCommits);
        EXPECT_EQ(count(model->localReviewContext(), "commit "), each.reviewedCommits)
            << model->localReviewContext();
        EXPECT_EQ(model->status(), each.status);
        EXPECT_EQ(model->showsUncommitted(), each.showsUncommitted);
        EXPECT_EQ(model->hasUpstream(), each.hasUpstream);
        EXPECT_EQ(model->commitMessage(), each.message);
        EXPECT_TRUE(model->hasLoaded());
        EXPECT_TRUE(model->isRepositoryAvailable());
        EXPECT_FALSE(rig.status.isHolding("Review of app"));
        std::vector<std::string> notes;
        // A status the user sees is also logged once, with the repository's name in front. Rows
        // without a status must log nothing at all.
        if (each.status)
            notes.push_back("app: " + *each.status);
        EXPECT_EQ(rig.messages(), notes);
    }
}

TEST(ReviewReloadTest, ReloadKeepsAndReplacesTheFieldsItShould) {
    Repositories repositories;
    ReviewRig rig;
    rig.base = "origin/main";
    rig.fetched = {ReviewThread::make("t1", "local.txt", 1, false, {})};
    auto model = rig.model(repositories.work);
    model->setScope(ReviewModel::Scope::lastCommit);
    await(model->reload());
    EXPECT_EQ(model->threads().size(), 1u);

    // The same HEAD keeps the exclusions; a new HEAD empties them.
    model->setExcludedFromCommit({"local.txt"});
    // Unlike the exclusions, selections do not survive a reload, even when the HEAD and the files
    // are the same as before.
    model->setSelections({{"local.txt", {DiffSelection{0, 0}}}});
    await(model->reload());
    EXPECT_EQ(model->excludedFromCommit(), std::set<std::string>{"local.txt"});
    EXPECT_TRUE(model->selections().empty());
    // Moves HEAD while the model stays as it is, so the change of commit alone must empty the
    // exclusions.
    repositories.sandbox.commitFile(repositories.work, "later.txt", "later\n", "Later work");
    await(model->reload());
    EXPECT_TRUE(model->excludedFromCommit().empty());
    EXPECT_EQ(model->lastCommitHash(), repositories.sandbox.head(repositories.work));

    // Moving to the uncommitted scope clears an unedited message and keeps an edited one.
    model->setScope(ReviewModel::Scope::uncommitted);
    await(model->reload());
    EXPECT_EQ(model->commitMessage(), "");
    model->setScope(ReviewModel::Scope::lastCommit);
    // Loads the commit's own message again first, so that the text set next differs from a loaded
    // one and counts as edited.
    await(model->reload());
    model->setCommitMessage("Edited by hand");
    model->setScope(ReviewModel::Scope::uncommitted);
    await(model->reload());
    EXPECT_EQ(model->commitMessage(), "Edited by hand");

    // A commit target leaves the threads and upstream flag alone.
    rig.fetched.clear();
    model->setCommitTarget(repositories.pushedCommit);
    await(model->reload());
    // The rig has no threads left to hand out, so a count of 1 shows that the earlier thread was
    // kept and not fetched again.
    EXPECT_EQ(model->threads().size(), 1u);
    EXPECT_TRUE(model->hasUpstream());
}

// Starts a branch reload, stops it at its diff, lets a newer uncommitted reload finish, and only
// then lets the older one go on. The older answer must be dropped whole, not merged in.
TEST(ReviewReloadTest, AnOverlappedReloadThatAnswersLastWritesNothing) {
    Repositories repositories;
    ReviewRig rig;
    rig.base = "origin/main";
    auto gate = std::make_shared<GatedRunner>();
    auto model = rig.model(repositories.work, gate);
    model->setScope(ReviewModel::Scope::branch);
    bool olderDone = false;
    auto older = reloadThenMark(model.get(), &olderDone);
    // Without this wait the scope could change before the older reload has reached its diff, and
    // the two would not overlap in the intended order.
    ASSERT_TRUE(processEventsUntil([&] { return gate->holding(); }));

    model->setScope(ReviewModel::Scope::uncommitted);
    // Can finish while the gate is shut, because the uncommitted scope sends no command with a
    // word ending in "...HEAD".
    await(model->reload());
    EXPECT_EQ(paths(model->files()), (std::vector<std::string>{"README", "notes.txt"}));

    gate->release();
    // Waits for the older reload to end; checking sooner would pass even if it were still about to
    // overwrite the fields.
    ASSERT_TRUE(processEventsUntil([&] { return olderDone; }));
    EXPECT_EQ(paths(model->files()), (std::vector<std::string>{"README", "notes.txt"}));
    // Had the older reload written its result, the three entries of the "pushed, branch" row would
    // be here.
    EXPECT_TRUE(model->branchCommits().empty());
    EXPECT_TRUE(model->localReviewContext().empty());
    EXPECT_TRUE(model->showsUncommitted());
}

TEST(ReviewReloadTest, AVanishedWorktreeIsUnavailableQuietly) {
    Repositories repositories;
    PerformanceLogCapture performance;
    ReviewRig rig;
    writeFile(repositories.unpushed + "/draft.txt", "draft\n");
    auto model = rig.model(repositories.unpushed);
    model->setScope(ReviewModel::Scope::uncommitted);
    await(model->reload());
    // Makes sure the worktree was available first, so that the false below comes from removing the
    // directory.
    ASSERT_TRUE(model->isRepositoryAvailable());

    std::filesystem::remove_all(repositories.unpushed);
    await(model->reload());
    EXPECT_FALSE(model->isRepositoryAvailable());
    EXPECT_TRUE(model->hasLoaded());
    EXPECT_TRUE(rig.log.entries().empty());
    EXPECT_FALSE(rig.status.isHolding("Review of app"));
    // The failure is left as a note in the performance log, while the user's log and the service
    // status stay empty.
    EXPECT_NE(performance.messages().find("note\tReview of app: "), std::string::npos)
        << performance.messages();
    // The files shown before stay: a failed load replaces nothing.
    EXPECT_EQ(paths(model->files()), std::vector<std::string>{"draft.txt"});
}

// Fails the uncommitted read's diff, as a file that cannot be read fails it.
class FailingDiffRunner : public ProcessRunner {
public:
    using ProcessRunner::run;
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        // Only a command with the exact word "--raw" fails, with 128, the exit code git uses for
        // fatal errors. The others reach git, so the upstream can still be found.
        if (std::find(command.begin(), command.end(), "--raw") != command.end())
            return ProcessResult{128, "", "fatal: unable to read the file"};
        return inner_.run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }

private:
    FoundationProcessRunner inner_;
};

TEST(ReviewReloadTest, AFailedUncommittedReadStillTellsTheUpstream) {
    Repositories repositories;
    ReviewRig rig;
    auto model = rig.model(repositories.work, std::make_shared<FailingDiffRunner>());
    model->setScope(ReviewModel::Scope::uncommitted);
    await(model->reload());
    // The hold proves that the diff did fail, so the upstream flag checked next was set in spite
    // of it.
    EXPECT_TRUE(rig.status.isHolding("Review of app"));
    EXPECT_TRUE(model->hasUpstream());
}

TEST(ReviewReloadTest, AGitFailureInALiveWorktreeIsHeldByTheServiceStatus) {
    Repositories repositories;
    ReviewRig rig;
    auto model = rig.model(repositories.work);
    // Well formed, but it names no commit in the sandbox, so git fails although the worktree is
    // there. This tells a failing command apart from a vanished worktree.
    model->setCommitTarget("0123456789abcdef0123456789abcdef01234567");
    await(model->reload());
    EXPECT_TRUE(model->isRepositoryAvailable());
    EXPECT_TRUE(rig.status.isHolding("Review of app"));
    // The first failure is only held and not logged, which gives a passing fault the chance to
    // clear at the next reload.
    EXPECT_TRUE(rig.log.entries().empty());

    // A second failure while one is held is reported at once; a success releases the hold.
    await(model->reload());
    ASSERT_EQ(rig.log.entries().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves git's own wording open.
    EXPECT_EQ(rig.log.entries()[0].message.rfind("Review of app: ", 0), 0u);
    model->setCommitTarget(std::nullopt);
    model->setScope(ReviewModel::Scope::lastCommit);
    await(model->reload());
    EXPECT_FALSE(rig.status.isHolding("Review of app"));
}

} // namespace

namespace {

TEST(ReviewReloadTest, AgentWrittenNamesAndContentsAreShownAsParsed) {
    GitSandbox sandbox;
    auto path = sandbox.makeRepository("agent").path;
    // The file is committed before it is moved and its content stays the same, so git can pair the
    // two names as a rename instead of listing a deletion and a new file.
    sandbox.commitFile(path, "old name.txt", "kept\n", "A file to rename");
    sandbox.git(path, {"mv", "old name.txt", "new name.txt"});
    writeFile(path + "/quote\"d 'name'.txt", "quoted\n");
    writeFile(path + "/line\nbreak.txt", "broken\n");
    writeFile(path + "/--option.txt", "dashes\n");
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one and the file would be empty. Three control bytes, "binary" and the last zero
    // make the 10 bytes expected below.
    writeFile(path + "/blob.bin", std::string("\0\1\2binary\0", 10));
    ReviewRig rig;
    auto model = rig.model(path);
    model->setScope(ReviewModel::Scope::uncommitted);
    await(model->reload());
    EXPECT_TRUE(model->isRepositoryAvailable());
    EXPECT_TRUE(rig.log.entries().empty());
    // The model shows git's own list of the changed paths, each with its kind, nothing more and
    // nothing less, and the lines git printed for each.
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& file : model->files())
        shown.emplace_back(file.path, file.kindText());
    // Order counts in this comparison: the paths come sorted by byte, with '-' before the letters.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"--option.txt", "new file"},
                         {"blob.bin", "new file \u00b7 binary, 10 bytes"},
                         {"line\nbreak.txt", "new file"},
                         {"new name.txt", "renamed from old name.txt"},
                         {"quote\"d 'name'.txt", "new file"},
                     }));
    // A client of the test's own reads the same worktree, so the model's hunks are compared with a
    // separate run of git and not with themselves.
    GitClient git(std::make_shared<FoundationProcessRunner>(), [] { return true; });
    for (const auto& parsed : DiffParser::parse(git.uncommittedDiff(path, false, "HEAD")))
        if (!parsed.hunks.empty()) {
            // Entries without hunks, such as the plain rename, have no lines to compare and are
            // covered by the list above. For the others the path must be found before its hunks
            // are read, hence the ASSERT ahead of the dereference.
            auto found = std::find_if(model->files().begin(), model->files().end(),
                                      [&](const DiffFile& file) { return file.path == parsed.path; });
            ASSERT_NE(found, model->files().end()) << parsed.path;
            EXPECT_EQ(found->hunks, parsed.hunks) << parsed.path;
        }
}

} // namespace
