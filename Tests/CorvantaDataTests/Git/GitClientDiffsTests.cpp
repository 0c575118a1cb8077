/*
 * Checks the diffs that GitClient produces for uncommitted work, a single commit, a stack, a
 * branch and the work not yet pushed to an upstream. Most tests run real git in a sandbox and
 * compare both the text and the exact commands. Uncommitted diffs go through a private index in a
 * temporary folder, so their fixture redirects TMPDIR to see what is left behind. Upstream diffs
 * take one of several routes: a direct diff if both sides have the same merge base, a replay
 * through merge-tree if the bases differ, and patches of the unpushed commits if no base is given
 * or the replay conflicts.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::RecordedClient;
using testing::ScriptedRunner;

// Hands every command to the real runner after letting the test look at it (or fail it).
class InspectingRunner : public ProcessRunner {
public:
    using Inspect = std::function<void(const std::vector<std::string>& gitWords, const Environment&)>;
    // The callback runs on the thread that calls run, before the command starts.
    explicit InspectingRunner(Inspect inspect) : inspect_(std::move(inspect)) {}

    using ProcessRunner::run;
    // Peels the command down to its subcommand for the callback, but passes the full command on.
    // For example, the prefix followed by -c, a=b, diff, HEAD is shown to the callback as diff,
    // HEAD. The command must be at least as long as the prefix.
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        const auto& prefix = GitClient::commandPrefix();
        auto words = command.begin() + static_cast<std::ptrdiff_t>(prefix.size());
        // The fixed output settings come after the prefix.
        while (command.end() - words >= 2 && *words == "-c")
            words += 2;
        // An exception from the callback leaves run before the inner runner is reached, so the
        // command never starts; that is how a test simulates a git that cannot be launched. A
        // failed ASSERT in the callback only returns from the callback, and the command still
        // runs.
        inspect_({words, command.end()}, environment);
        return inner_.run(command, workingDirectory, environment, outputLimit, std::move(stop));
    }

private:
    Inspect inspect_;
    FoundationProcessRunner inner_;
};

// Points the per-user temporary directory into the sandbox so that leftovers can be seen.
class TemporaryDirectoryOverride {
public:
    explicit TemporaryDirectoryOverride(std::string path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        const char* previous = getenv("TMPDIR");
        // Copied into a string at once, because the setenv below may invalidate the pointer from
        // getenv. An unset variable is kept apart from an empty one so that the destructor can
        // restore either state.
        previous_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        // Changes the environment of the whole process, so this has to happen before a test starts
        // threads.
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~TemporaryDirectoryOverride() {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // The scratch entries of git operations left in the folder (the process runner keeps its own
    // output folder there too).
    std::vector<std::string> entries() const {
        // Only the known prefixes are listed, so a leftover under a different name would not be
        // noticed here.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            auto name = entry.path().filename().string();
            if (name.starts_with("corvanta-diff-") || name.starts_with("corvanta-amend-") ||
                name.starts_with("corvanta-reject-"))
                names.push_back(name);
        }
        return names;
    }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

class UncommittedDiffTest : public ::testing::Test {
protected:
    GitSandbox sandbox;
    // Declared after sandbox, whose folder it uses, and therefore destroyed before it: TMPDIR is
    // restored while the sandbox still exists.
    TemporaryDirectoryOverride temporary{sandbox / "tmp"};
    RecordedClient recorded;
    // The same client that fills recorded.runner, seen as const, so the tests can only call its
    // const operations.
    const GitClient& client = recorded.client;
    Repository repository = sandbox.makeRepository("repo");
};

TEST_F(UncommittedDiffTest, ACleanWorktreeHasNoDiff) {
    EXPECT_EQ(client.uncommittedDiff(repository.path, false, "HEAD"), "");
    EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(UncommittedDiffTest, ShowsUntrackedAndStagedChangesWithoutTouchingTheIndex) {
    // The ignore rule is committed first, so that it does not appear in the diff itself.
    testing::writeFile(repository.path + "/.gitignore", "*.log\n");
    sandbox.git(repository.path, {"add", ".gitignore"});
    sandbox.git(repository.path, {"commit", "-q", "-m", "Ignore logs"});
    testing::writeFile(repository.path + "/new.txt", "brand new\n");
    testing::writeFile(repository.path + "/debug.log", "ignored\n");
    testing::writeFile(repository.path + "/README", "hello\nstaged\n");
    sandbox.git(repository.path, {"add", "README"});
    // README now differs at each level: the index has the staged line, and only the worktree has
    // the unstaged one as well.
    testing::writeFile(repository.path + "/README", "hello\nstaged\nunstaged\n");
    // The raw bytes are taken before the diff, so even a rewrite of the index that leaves its
    // meaning unchanged would be noticed.
    auto index = testing::readFile(repository.path + "/.git/index");

    auto diff = client.uncommittedDiff(repository.path, false, "HEAD");
    EXPECT_NE(diff.find("diff --git a/new.txt b/new.txt\nnew file mode 100644"), std::string::npos) << diff;
    EXPECT_NE(diff.find("+brand new"), std::string::npos);
    // Both lines in one run show that the comparison is between HEAD and the worktree. A diff
    // against the real index would add only the second line.
    EXPECT_NE(diff.find("+staged\n+unstaged\n"), std::string::npos);
    EXPECT_EQ(diff.find("debug.log"), std::string::npos);
    // This has to come before the status call below, since git status may refresh and rewrite the
    // index itself.
    EXPECT_EQ(testing::readFile(repository.path + "/.git/index"), index);
    EXPECT_EQ(sandbox.git(repository.path, {"status", "--porcelain"}), "MM README\n?? new.txt\n");
    EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(UncommittedDiffTest, ComparesWithTheGivenCommitAndIgnoresWhitespaceOnRequest) {
    auto first = sandbox.head(repository.path);
    sandbox.commitFile(repository.path, "a.txt", "one two\n", "Second");
    // Differs from the committed line only by a second space, so -w hides the change completely.
    testing::writeFile(repository.path + "/a.txt", "one  two\n");

    EXPECT_EQ(client.uncommittedDiff(repository.path, true, "HEAD"), "");
    EXPECT_NE(client.uncommittedDiff(repository.path, false, "HEAD").find("+one  two"), std::string::npos);
    // Against the first commit the whole new file shows.
    EXPECT_NE(client.uncommittedDiff(repository.path, true, first).find("new file mode"), std::string::npos);

    std::vector<std::vector<std::string>> diffs;
    for (const auto& words : recorded.runner->gitWords())
        if (words[0] == "diff")
            diffs.push_back(words);
    // The commands are in call order: -w appears only where it was asked for, ahead of the commit.
    EXPECT_EQ(diffs,
              (std::vector<std::vector<std::string>>{
                  {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "-w", "HEAD"},
                  {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "HEAD"},
                  {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "-w", first}}));
}

TEST_F(UncommittedDiffTest, UsesAPrivateIndexInAPrivateFolder) {
    std::vector<std::string> indexes;
    auto runner = std::make_shared<InspectingRunner>(
        [&](const std::vector<std::string>& words, const ProcessRunner::Environment& environment) {
            // Each git run of the diff has to carry the variable; a run without it would work on
            // the repository's real index.
            ASSERT_TRUE(environment.contains("GIT_INDEX_FILE")) << words[0];
            auto index = environment.at("GIT_INDEX_FILE");
            indexes.push_back(index);
            auto folder = std::filesystem::path(index).parent_path();
            EXPECT_EQ(folder.parent_path(), sandbox / "tmp");
            auto name = folder.filename().string();
            // The prefix corvanta-diff- is 14 characters long, so substr(14) is the rest of the
            // name, which has to be a UUID.
            EXPECT_TRUE(name.starts_with("corvanta-diff-") && isUuid(name.substr(14))) << name;
            struct stat info {};
            ASSERT_EQ(stat(folder.c_str(), &info), 0);
            // Only the owner may enter the folder, since the index names the files of the
            // repository.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        });
    GitClient inspected(runner, [] { return true; });
    testing::writeFile(repository.path + "/new.txt", "x\n");
    inspected.uncommittedDiff(repository.path, false, "HEAD");
    // The three runs are read-tree, add and diff. The first and the last must name the same file,
    // or the diff would not see what read-tree loaded.
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_EQ(indexes[0], indexes[2]);
    EXPECT_EQ(std::filesystem::path(indexes[0]).filename(), "index");
    EXPECT_TRUE(temporary.entries().empty());
}

// HEAD and the asked ref are read from their files where those say them plainly, sparing a git run;
// a packed branch is asked of git. Either way the review reads against the same commit and branch.
TEST_F(UncommittedDiffTest, TheReviewReadsHEADFromItsFilesWhereTheySayItPlainly) {
    testing::writeFile(repository.path + "/new.txt", "x\n");
    // Creates the asked ref directly, without a remote; it points at the same commit as HEAD.
    sandbox.git(repository.path, {"update-ref", "refs/remotes/origin/main", "HEAD"});
    const auto head = sandbox.head(repository.path);
    // The loose case has to come first, because packing the refs is not undone between the rounds.
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "loose");
        // Packing moves the branches into one packed-refs file and removes their own files. HEAD
        // still names refs/heads/main, but the commit can no longer be read from a file of that
        // name.
        if (packed)
            sandbox.git(repository.path, {"pack-refs", "--all"});
        recorded.runner->clear();
        auto review = client.uncommittedReview(repository.path, false, "refs/remotes/origin/main");
        EXPECT_EQ(review.reviewed.head, head);
        EXPECT_EQ(review.reviewed.branch, "refs/heads/main");
        EXPECT_EQ(review.askedRefExists, true);
        ASSERT_EQ(review.files.size(), 1u);
        EXPECT_EQ(review.files[0].path, "new.txt");
        std::vector<std::string> first;
        for (const auto& words : recorded.runner->gitWords())
            first.push_back(words[0]);
        // Sorting makes the check independent of the order of the runs but keeps duplicates, so a
        // second rev-parse would still fail it. The expected lists are written in alphabetical
        // order for this reason.
        std::sort(first.begin(), first.end());
        auto expected = packed ? std::vector<std::string>{"add", "diff", "read-tree", "rev-parse"}
                               : std::vector<std::string>{"add", "diff", "read-tree"};
        EXPECT_EQ(first, expected);
    }
}

TEST_F(UncommittedDiffTest, FailuresRemoveTheFolderToo) {
    try {
        // The unknown commit is first used by the final diff, so by then the private index has
        // already been filled and has to be cleaned up.
        client.uncommittedDiff(repository.path, false, "no-such-commit");
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command,
                  "git diff --no-ext-diff --no-textconv --ignore-submodules=dirty no-such-commit");
    }
    EXPECT_TRUE(temporary.entries().empty());

    // Fails in the middle: read-tree has already run when add cannot start. The system_error has
    // to reach the caller unchanged, and the folder has to go as well.
    auto runner = std::make_shared<InspectingRunner>(
        [](const std::vector<std::string>& words, const ProcessRunner::Environment&) {
            if (words[0] == "add")
                throw std::system_error(ENOENT, std::generic_category(), "cannot start git");
        });
    GitClient failing(runner, [] { return true; });
    EXPECT_THROW(failing.uncommittedDiff(repository.path, false, "HEAD"), std::system_error);
    EXPECT_TRUE(temporary.entries().empty());

    // Without any commit the first step fails.
    auto empty = sandbox / "empty";
    std::filesystem::create_directories(empty);
    sandbox.git(empty, {"init", "-q"});
    try {
        // HEAD names a branch without a commit here, so read-tree has nothing to load.
        client.uncommittedDiff(empty, false, "HEAD");
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git read-tree HEAD");
    }
    EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(UncommittedDiffTest, ConcurrentCallsEachSeeTheWholeDiff) {
    for (int i = 0; i < 5; ++i)
        testing::writeFile(repository.path + "/file" + std::to_string(i) + ".txt", "content\n");
    // Taken before the threads start, as the reference for what an undisturbed call returns.
    auto expected = client.uncommittedDiff(repository.path, false, "HEAD");
    // Sized in advance, so the vector does not reallocate while the threads hold references to its
    // strings, and each thread writes only its own.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = client.uncommittedDiff(repository.path, false, "HEAD"); });
    for (auto& thread : threads)
        thread.join();
    // Read only after the joins, when no thread writes any more. Calls that shared one index could
    // fail on its lock or miss files.
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
    EXPECT_TRUE(temporary.entries().empty());
}

// A clone of a bare remote whose branch "feature" was pushed, for the scopes that compare with the
// remote.
class RemoteDiffsTest : public ::testing::Test {
protected:
    // The order of the members matters: remote needs sandbox, makeWork needs both, and base reads
    // the head of the finished clone.
    GitSandbox sandbox;
    RecordedClient recorded;
    const GitClient& client = recorded.client;
    std::string remote = sandbox.makeBareRemote("remote.git");
    std::string work = makeWork();
    std::string base = sandbox.head(work);

    // The seed gives the remote its first commit on main, so the clone starts with main checked
    // out and origin/main known.
    std::string makeWork() {
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        return sandbox.cloneRepository(remote, "work").path;
    }

    // Filters by the subcommand and keeps the order of the runs. Tests clear the runner first if
    // earlier calls should not count.
    std::vector<std::vector<std::string>> wordsStartingWith(const std::string& first) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& words : recorded.runner->gitWords())
            if (words[0] == first)
                found.push_back(words);
        return found;
    }

    // Main moves on by one commit of its own, pushed and fetched.
    void advanceMain(const std::string& file, const std::string& content) {
        // The branch feature must already exist, since the last step returns to it. The push also
        // moves origin/main in this clone, so later commands see the new commit without a separate
        // fetch.
        sandbox.git(work, {"checkout", "-q", "main"});
        sandbox.commitFile(work, file, content, "Main moves on");
        sandbox.git(work, {"push", "-q", "origin", "main"});
        sandbox.git(work, {"checkout", "-q", "feature"});
    }
};

TEST_F(RemoteDiffsTest, CommitStackAndBranchDiffs) {
    sandbox.git(work, {"checkout", "-q", "-b", "parent"});
    sandbox.commitFile(work, "parent.txt", "parent\n", "Parent work");
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    auto child = sandbox.commitFile(work, "child.txt", "child  spaced\n", "Child work");
    sandbox.git(work, {"checkout", "-q", "parent"});
    // Parent gains this commit after feature has branched off, so parent and feature have diverged
    // from here on.
    sandbox.commitFile(work, "later.txt", "later\n", "Later parent work");
    sandbox.git(work, {"checkout", "-q", "feature"});

    auto commit = client.commitDiff(work, child, true);
    // The empty format drops the commit header, so the output starts directly with the patch.
    EXPECT_TRUE(commit.starts_with("diff --git a/child.txt b/child.txt")) << commit;
    auto stack = client.stackDiff(work, "parent", "feature", false);
    EXPECT_NE(stack.find("child.txt"), std::string::npos);
    // With three dots git compares feature with the merge base and not with the tip of parent. Two
    // plain refs would show later.txt as deleted.
    EXPECT_EQ(stack.find("later.txt"), std::string::npos);
    EXPECT_EQ(stack.find("parent.txt"), std::string::npos);
    auto branch = client.branchDiff(work, "main", true);
    // Measured from main, the work of parent counts as part of the branch too, unlike in the stack
    // diff.
    EXPECT_NE(branch.find("parent.txt"), std::string::npos);
    EXPECT_NE(branch.find("child.txt"), std::string::npos);
    EXPECT_EQ(branch.find("later.txt"), std::string::npos);

    auto words = recorded.runner->gitWords();
    // Each of the three calls costs exactly one git run; the check also guards the indexing below.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], (std::vector<std::string>{"show", "--no-ext-diff", "--no-textconv",
                                                  "--format=", "--patch", "-w", child}));
    EXPECT_EQ(words[1],
              (std::vector<std::string>{"diff", "--no-ext-diff", "--no-textconv", "parent...feature"}));
    EXPECT_EQ(words[2],
              (std::vector<std::string>{"diff", "--no-ext-diff", "--no-textconv", "-w", "main...HEAD"}));

    try {
        client.commitDiff(work, "no-such-commit", false);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git show --no-ext-diff --no-textconv --format= --patch no-such-commit");
    }
}

TEST_F(RemoteDiffsTest, UpstreamDiffWithoutBaseTakesThePatchesOfUnpushedCommits) {
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(work, "pushed.txt", "pushed\n", "Pushed");
    sandbox.git(work, {"push", "-q", "origin", "feature"});
    // Everything is pushed at this point, and having nothing to show gives an empty text, not an
    // error.
    EXPECT_EQ(client.upstreamDiff(work, "origin/feature", std::nullopt, false), "");

    auto first = sandbox.commitFile(work, "one.txt", "one\n", "One");
    sandbox.commitFile(work, "two.txt", "two\n", "Two");
    recorded.runner->clear();
    auto diff = client.upstreamDiff(work, "origin/feature", std::nullopt, true);
    EXPECT_NE(diff.find("one.txt"), std::string::npos);
    EXPECT_NE(diff.find("two.txt"), std::string::npos);
    EXPECT_EQ(diff.find("pushed.txt"), std::string::npos);
    EXPECT_TRUE(wordsStartingWith("merge-tree").empty());
    // The unpushed commits follow each other without a gap, so one diff from the parent of the
    // oldest to HEAD covers both.
    EXPECT_EQ(wordsStartingWith("diff"),
              (std::vector<std::vector<std::string>>{
                  {"diff", "--no-ext-diff", "--no-textconv", "-w", first + "^..HEAD"}}));
}

TEST_F(RemoteDiffsTest, AnUpstreamCommitBetweenUnpushedOnesGivesPerCommitPatches) {
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    auto shared = sandbox.commitFile(work, "shared.txt", "shared\n", "Shared");
    sandbox.git(work, {"push", "-q", "origin", "feature"});
    // Goes back to the starting commit, so the pushed commit is now only on the upstream.
    sandbox.git(work, {"reset", "-q", "--hard", base});
    auto one = sandbox.commitFile(work, "one.txt", "one\n", "One");
    // The copy has a different parent and so a different hash, but the same patch as the pushed
    // commit. The local history is now one, the copy, two.
    sandbox.git(work, {"cherry-pick", shared});
    auto two = sandbox.commitFile(work, "two.txt", "two\n", "Two");
    recorded.runner->clear();

    auto diff = client.upstreamDiff(work, "origin/feature", std::nullopt, true);
    // A single range from the parent of one to HEAD would include shared.txt, which the upstream
    // already has. The patches are therefore joined commit by commit, oldest first.
    auto expected = sandbox.git(work, {"show", "--format=", "-w", one}) +
                    sandbox.git(work, {"show", "--format=", "-w", two});
    EXPECT_EQ(diff, expected);
    EXPECT_EQ(wordsStartingWith("show"),
              (std::vector<std::vector<std::string>>{
                  {"show", "--no-ext-diff", "--no-textconv", "--format=", "-w", one},
                  {"show", "--no-ext-diff", "--no-textconv", "--format=", "-w", two}}));
}

TEST_F(RemoteDiffsTest, SameMergeBasesDiffTheUpstreamDirectly) {
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(work, "pushed.txt", "pushed\n", "Pushed");
    sandbox.git(work, {"push", "-q", "origin", "feature"});
    sandbox.commitFile(work, "local.txt", "local\n", "Local");
    recorded.runner->clear();

    // Main has not moved, so origin/feature and HEAD both meet it at the same commit. Nothing from
    // main can leak in, and the two can be compared directly.
    auto diff = client.upstreamDiff(work, "origin/feature", "origin/main", false);
    EXPECT_NE(diff.find("local.txt"), std::string::npos);
    EXPECT_EQ(diff.find("pushed.txt"), std::string::npos);
    EXPECT_EQ(wordsStartingWith("diff"),
              (std::vector<std::vector<std::string>>{
                  {"diff", "--no-ext-diff", "--no-textconv", "origin/feature", "HEAD"}}));
    EXPECT_TRUE(wordsStartingWith("merge-tree").empty());
}

TEST_F(RemoteDiffsTest, ARebasedBranchShowsOnlyItsLocalWork) {
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(work, "pushed.txt", "pushed\n", "Pushed");
    sandbox.git(work, {"push", "-q", "origin", "feature"});
    advanceMain("main.txt", "main\n");
    // After the rebase HEAD meets main at its new commit, while origin/feature still meets it at
    // the old one. A direct diff between the two would show main.txt as local work.
    sandbox.git(work, {"rebase", "-q", "origin/main"});
    sandbox.commitFile(work, "local.txt", "local\n", "Local");
    recorded.runner->clear();

    auto diff = client.upstreamDiff(work, "origin/feature", "origin/main", false);
    EXPECT_NE(diff.find("local.txt"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("main.txt"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("pushed.txt"), std::string::npos) << diff;
    // The pushed work is replayed onto the new base with merge-tree, and the resulting tree is
    // compared with HEAD, which leaves only local.txt.
    ASSERT_EQ(wordsStartingWith("merge-tree").size(), 1u);
    auto diffs = wordsStartingWith("diff");
    ASSERT_EQ(diffs.size(), 1u);
    // The five words are diff, its two options, the replayed tree and HEAD; the tree's hash is not
    // compared.
    EXPECT_EQ(diffs[0].size(), 5u);
    EXPECT_EQ(diffs[0].back(), "HEAD");
    // The replay writes objects only: no ref, no index and no file changed.
    EXPECT_EQ(sandbox.git(work, {"status", "--porcelain"}), "");
}

TEST_F(RemoteDiffsTest, AConflictingReplayFallsBackToThePatches) {
    sandbox.git(work, {"checkout", "-q", "-b", "feature"});
    sandbox.commitFile(work, "README", "feature\n", "Feature edit");
    sandbox.git(work, {"push", "-q", "origin", "feature"});
    // Both sides now change the same line of README, so replaying the pushed commit onto the new
    // main has to conflict.
    advanceMain("README", "main\n");
    sandbox.git(work, {"reset", "-q", "--hard", "origin/main"});
    auto resolved = sandbox.commitFile(work, "README", "resolved\n", "Resolved");
    recorded.runner->clear();

    auto diff = client.upstreamDiff(work, "origin/feature", "origin/main", false);
    // Main's new commit is not in origin/feature either, but it belongs to the base: the range
    // starts at the parent of resolved, so only the local commit shows.
    EXPECT_EQ(diff, sandbox.git(work, {"diff", resolved + "^..HEAD"}));
    ASSERT_EQ(wordsStartingWith("merge-tree").size(), 1u);
    EXPECT_EQ(wordsStartingWith("diff"),
              (std::vector<std::vector<std::string>>{
                  {"diff", "--no-ext-diff", "--no-textconv", resolved + "^..HEAD"}}));
}

TEST(UpstreamReplay, NewerGitsTakeTheMergeBaseAsAnOption) {
    // The version is remembered outside the single client, so it is cleared here to make this
    // client ask the script for it.
    GitClient::forgetInstalledVersion();
    auto runner = std::make_shared<ScriptedRunner>([](const std::vector<std::string>& words) {
        if (words[0] == "version")
            return testing::succeeded("git version 2.45.1\n");
        if (words[0] == "merge-base")
            return testing::succeeded(words[2] == "HEAD" ? "headbase\n" : "upstreambase\n");
        if (words[0] == "merge-tree")
            return testing::succeeded("tree\nconflict info\n");
        return testing::succeeded("");
    });
    GitClient client(runner, [] { return true; });
    client.upstreamDiff("/repo", "origin/feature", "origin/main", true);
    // Clears the scripted version again, so that later tests ask the real git.
    GitClient::forgetInstalledVersion();

    // The base ref is verified first, then both merge bases are found, and only since they differ
    // is the version asked. The merge-tree run applies the change from upstreambase to
    // origin/feature onto headbase, and the diff then compares that tree with HEAD.
    std::vector<std::vector<std::string>> expected{
        {"rev-parse", "--verify", "--quiet", "origin/main"},
        {"merge-base", "origin/main", "origin/feature"},
        {"merge-base", "origin/main", "HEAD"},
        {"version"},
        {"merge-tree", "--write-tree", "--merge-base=upstreambase", "origin/feature", "headbase"},
        {"diff", "--no-ext-diff", "--no-textconv", "-w", "tree", "HEAD"},
    };
    EXPECT_EQ(runner->seen(), expected);
}

} // namespace
} // namespace corvanta
