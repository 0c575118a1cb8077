/*
 * Exercises the client's operations that take work back out of a repository: amending the last
 * commit with or without some of its files, reverse-applying a patch of selected lines, and
 * restoring a file from HEAD. The fixture makes a real repository in a sandbox; a test sets up
 * commits, index and worktree with plain git, calls the client, then reads the state back. TMPDIR
 * points into the sandbox meanwhile, so a test can also see whether an operation left temporary
 * files behind. One test puts a scripted runner in place of git to look at the patch file while
 * the operation still has it.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::readFile;
using testing::RecordedClient;
using testing::writeFile;

class UncommittingTest : public ::testing::Test {
public:
    void SetUp() override {
        // The folder must exist before the code under test looks up TMPDIR, and leftovers() would
        // throw when iterating over a missing folder.
        std::filesystem::create_directories(temporary);
        const char* previous = getenv("TMPDIR");
        // The value is copied because the setenv below may invalidate the pointer getenv returned.
        // An empty optional stands for "was not set", which differs from "set to an empty string".
        previousTemporary = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TMPDIR", temporary.c_str(), 1);
    }
    // The environment belongs to the whole process, so without this later tests would inherit a
    // TMPDIR inside a sandbox that is not theirs.
    void TearDown() override {
        if (previousTemporary)
            setenv("TMPDIR", previousTemporary->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // What the operations left; a process runner's own output folder ("corvanta-" and the user ID,
    // made once per process and folder) is not theirs.
    std::vector<std::string> leftovers() const {
        // For user ID 501 the skipped prefix is "corvanta-501-". A name such as
        // "corvanta-reject-..." does not match it and is reported as left behind.
        auto runnerFolder = "corvanta-" + std::to_string(geteuid()) + "-";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temporary))
            if (auto name = entry.path().filename().string(); !name.starts_with(runnerFolder))
                names.push_back(name);
        return names;
    }
    // Goes through the sandbox and not through the recorded client, so set-up and checks do not
    // show up in recorded.runner->gitWords().
    std::string git(std::vector<std::string> words) const { return sandbox.git(path, std::move(words)); }
    std::string head() const { return sandbox.head(path); }
    // The file's content in the worktree's index.
    std::string staged(const std::string& file) const { return git({"show", ":" + file}); }

    // The declaration order matters: temporary and repository are initialised from sandbox, client
    // from recorded, and path from repository. Moving one ahead of its source would read a member
    // that is not constructed yet.
    GitSandbox sandbox;
    std::string temporary = sandbox / "tmp";
    std::optional<std::string> previousTemporary;
    RecordedClient recorded;
    const GitClient& client = recorded.client;
    Repository repository = sandbox.makeRepository("repo");
    std::string path = repository.path;
};

TEST_F(UncommittingTest, AmendWithoutExclusionsKeepsTheTreeAndChangesTheMessage) {
    auto parent = head();
    auto last = sandbox.commitFile(path, "a.txt", "a\n", "Old message");
    auto tree = sandbox.head(path, "HEAD^{tree}");
    // This change is staged but belongs to no commit. An amend that committed the worktree's own
    // index would sweep it in, and the tree comparison below would fail.
    writeFile(path + "/README", "staged by the agent\n");
    git({"add", "README"});
    // Compared byte for byte later, so no command that may refresh the index, such as git status,
    // can run between the two reads.
    auto index = readFile(path + "/.git/index");

    client.amend(path, {}, "New message", last);
    EXPECT_NE(head(), last);
    EXPECT_EQ(sandbox.head(path, "HEAD^{tree}"), tree);
    EXPECT_EQ(sandbox.head(path, "HEAD^"), parent);
    // %B prints the message with its own line feed and git log ends the entry with another, hence
    // two.
    EXPECT_EQ(git({"log", "-1", "--format=%B"}), "New message\n\n");
    EXPECT_EQ(readFile(path + "/.git/index"), index);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UncommittingTest, AnExcludedFileLeavesTheCommitButKeepsItsChangeOnDisk) {
    sandbox.commitFile(path, "kept.txt", "kept\n", "Base");
    writeFile(path + "/kept.txt", "kept\nmore\n");
    writeFile(path + "/README", "hello\nexcluded change\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "Work"});
    auto last = head();

    client.amend(path, {"README"}, "Work without README", last);
    // The parent commit has a README, so excluding the file puts the parent's version back into
    // the commit instead of deleting the file there.
    EXPECT_EQ(git({"show", "HEAD:README"}), "hello\n");
    EXPECT_EQ(git({"show", "HEAD:kept.txt"}), "kept\nmore\n");
    EXPECT_EQ(readFile(path + "/README"), "hello\nexcluded change\n");
    // The worktree's own index still holds the old commit's version: the change now shows as staged.
    EXPECT_EQ(git({"status", "--porcelain"}), "M  README\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UncommittingTest, ExcludingTheNewNameOfARenameLeavesNoRename) {
    writeFile(path + "/old-name.txt", "line one\nline two\nline three\nline four\n");
    git({"add", "old-name.txt"});
    git({"commit", "-q", "-m", "Add file"});
    git({"mv", "old-name.txt", "new-name.txt"});
    // Four of the five lines stay the same, which keeps the two files similar enough for git's -M
    // to pair them as a rename.
    writeFile(path + "/new-name.txt", "line one\nline two\nline three\nline four\nline five\n");
    sandbox.commitFile(path, "other.txt", "other\n", "Rename and more");
    // Guards the premise: without a detected rename the rest would prove nothing. A capital R can
    // only be the status letter here, as the commit ID is lowercase hex and the file names have no
    // capitals.
    ASSERT_NE(git({"diff-tree", "-r", "-M", "--name-status", "HEAD"}).find("R"), std::string::npos);

    client.amend(path, {"new-name.txt"}, "Without the rename", head());
    // Taking out just the new name would leave the deletion of old-name.txt in the commit. Only
    // the unrelated added file may remain.
    EXPECT_EQ(git({"diff-tree", "--no-commit-id", "-r", "-M", "--name-status", "HEAD"}), "A\tother.txt\n");
    EXPECT_EQ(git({"show", "HEAD:old-name.txt"}), "line one\nline two\nline three\nline four\n");
    EXPECT_TRUE(std::filesystem::exists(path + "/new-name.txt"));
    EXPECT_FALSE(std::filesystem::exists(path + "/old-name.txt"));

    // The restore named both sides of the rename, literally.
    auto words = recorded.runner->gitWords();
    // Global options stand before the subcommand, so "restore" is the second word. The size check
    // keeps the lambda from reading past a one-word call.
    auto restore = std::find_if(words.begin(), words.end(),
                                [](const auto& w) { return w.size() > 1 && w[1] == "restore"; });
    ASSERT_NE(restore, words.end());
    EXPECT_EQ(restore->front(), "--literal-pathspecs");
    EXPECT_EQ(std::vector<std::string>(restore->end() - 3, restore->end()),
              (std::vector<std::string>{"--", "new-name.txt", "old-name.txt"}));
}

TEST_F(UncommittingTest, ExclusionsFromARootCommitLeaveItEntirely) {
    writeFile(path + "/second.txt", "second\n");
    writeFile(path + "/-dash *.txt", "dash\n");
    // The "--" stops git from reading the leading dash as an option. The star still works as a
    // pattern here, but matches just this one file.
    git({"add", "--", "second.txt", "-dash *.txt"});
    // Amending the sandbox's first commit puts both files into the root, which has no parent whose
    // version could be restored.
    git({"commit", "-q", "--amend", "-m", "Root"});
    auto root = head();

    // Names that look like options or patterns are taken literally.
    client.amend(path, {"second.txt", "-dash *.txt"}, "Root without second", root);
    // With no parent version to fall back on, the files disappear from the tree. The count below
    // shows that the rewritten commit is still a root.
    EXPECT_EQ(git({"ls-tree", "--name-only", "HEAD"}), "README\n");
    EXPECT_EQ(git({"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_TRUE(std::filesystem::exists(path + "/second.txt"));
}

TEST_F(UncommittingTest, AStaleExpectedHeadRefusesTheAmend) {
    auto shown = sandbox.commitFile(path, "a.txt", "a\n", "Shown to the user");
    // Moves HEAD past the commit that the amend is told to expect.
    auto agents = sandbox.commitFile(path, "b.txt", "b\n", "The agent committed meanwhile");

    try {
        client.amend(path, {"a.txt"}, "Rewritten", shown);
        // Reached only if nothing was thrown. FAIL records the failure and returns, so it cannot
        // end up in the catch below; another exception type would leave the test and fail it too.
        FAIL() << "expected CommitChanged";
    } catch (const GitClient::CommitChanged& error) {
        EXPECT_STREQ(error.what(), "The last commit changed before it could be amended.");
    }
    EXPECT_EQ(head(), agents);
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "The agent committed meanwhile\n");
    EXPECT_TRUE(leftovers().empty());
    for (const auto& words : recorded.runner->gitWords())
        EXPECT_NE(words[0], "commit");
}

TEST_F(UncommittingTest, AFailingStepRemovesTheFolder) {
    try {
        // The expected ID is well formed but names no object, so reading its tree fails partway
        // through the operation. The temporary folder has to go on this exception path as well.
        client.amend(path, {}, "Message", "0123456789012345678901234567890123456789");
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "git read-tree 0123456789012345678901234567890123456789");
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UncommittingTest, RejectingSelectedLinesChangesExactlyThoseLines) {
    // HEAD holds f.txt "a b c d"; the agent added x after a and y after c.
    const std::string patchOfX =
        "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,3 @@\n a\n+x\n b\n";
    const std::string patchOf2 =
        "diff --git a/u.txt b/u.txt\n--- a/u.txt\n+++ b/u.txt\n@@ -1,2 +1,3 @@\n 1\n+2\n 3\n";
    // One starting state with the outcome expected in worktree, index and status. indexAfter is
    // empty when the file is not in the index, and prepare receives the fixture because the
    // table's lambdas capture nothing.
    struct Case {
        std::string name;
        std::function<void(UncommittingTest&)> prepare;
        std::string patch;
        std::string file;
        std::string fileAfter;
        std::optional<std::string> indexAfter;
        std::string statusAfter;
    };
    const Case cases[] = {
        {"staged",
         [](UncommittingTest& t) {
             // Index and worktree agree, so x has to leave both. y lies outside the hunk and stays
             // staged.
             writeFile(t.path + "/f.txt", "a\nx\nb\nc\ny\nd\n");
             t.git({"add", "f.txt"});
         },
         patchOfX, "f.txt", "a\nb\nc\ny\nd\n", "a\nb\nc\ny\nd\n", "M  f.txt\n"},
        {"unstaged", [](UncommittingTest& t) { writeFile(t.path + "/f.txt", "a\nx\nb\nc\ny\nd\n"); },
         patchOfX, "f.txt", "a\nb\nc\ny\nd\n", "a\nb\nc\nd\n", " M f.txt\n"},
        {"partly staged",
         [](UncommittingTest& t) {
             // x is staged and y exists on disk alone. Once x is gone the index equals HEAD again,
             // so the status moves from the first column to the second.
             writeFile(t.path + "/f.txt", "a\nx\nb\nc\nd\n");
             t.git({"add", "f.txt"});
             writeFile(t.path + "/f.txt", "a\nx\nb\nc\ny\nd\n");
         },
         patchOfX, "f.txt", "a\nb\nc\ny\nd\n", "a\nb\nc\nd\n", " M f.txt\n"},
        {"untracked", [](UncommittingTest& t) { writeFile(t.path + "/u.txt", "1\n2\n3\n"); }, patchOf2,
         "u.txt", "1\n3\n", std::nullopt, "?? u.txt\n"},
        {"staged and untracked together",
         [](UncommittingTest& t) {
             // One patch covers a file in the index and one git does not track, and a single call
             // has to handle both.
             writeFile(t.path + "/f.txt", "a\nx\nb\nc\ny\nd\n");
             t.git({"add", "f.txt"});
             writeFile(t.path + "/u.txt", "1\n2\n3\n");
         },
         patchOfX + patchOf2, "f.txt", "a\nb\nc\ny\nd\n", "a\nb\nc\ny\nd\n", "M  f.txt\n?? u.txt\n"},
    };
    auto initial = head();
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // Going back to the commit before "Base" also removes f.txt, so commitFile has something
        // to commit in the next round. The hard reset leaves untracked files alone; git clean
        // removes the u.txt of an earlier case.
        git({"reset", "-q", "--hard", initial});
        git({"clean", "-q", "-f"});
        sandbox.commitFile(path, "f.txt", "a\nb\nc\nd\n", "Base");
        example.prepare(*this);

        client.applyReverse(example.patch, path);
        EXPECT_EQ(readFile(path + "/" + example.file), example.fileAfter);
        if (example.indexAfter) {
            EXPECT_EQ(staged(example.file), *example.indexAfter);
        }
        // The table has room for one file per case, so the second file of this case is checked
        // here.
        if (example.name == "staged and untracked together") {
            EXPECT_EQ(readFile(path + "/u.txt"), "1\n3\n");
        }
        EXPECT_EQ(git({"status", "--porcelain"}), example.statusAfter);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(UncommittingTest, APatchThatNoLongerMatchesChangesNothing) {
    sandbox.commitFile(path, "f.txt", "a\nb\n", "Base");
    // The patch expects x between a and b, but z stands there, so its reversed hunk finds no place
    // in either version.
    writeFile(path + "/f.txt", "a\nz\nb\n");
    git({"add", "f.txt"});
    writeFile(path + "/f.txt", "a\nz\nb\nmore\n");
    auto index = readFile(path + "/.git/index");

    try {
        client.applyReverse(
            "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,3 @@\n a\n+x\n b\n", path);
        FAIL() << "expected CommandError";
    } catch (const CommandError& error) {
        EXPECT_TRUE(error.command.starts_with("git apply --check -R " + temporary + "/corvanta-reject-"))
            << error.command;
        EXPECT_TRUE(error.command.ends_with(".patch"));
        // The patch lies in a private folder of its own.
        auto folder = error.command.substr(0, error.command.rfind('/'));
        // The folder is named "corvanta-reject-" plus a UUID: the prefix takes 16 characters and
        // the UUID's text form 36.
        auto name = folder.substr(folder.rfind('/') + 1);
        EXPECT_TRUE(isUuid(name.substr(16, 36))) << name;
    }
    EXPECT_EQ(readFile(path + "/f.txt"), "a\nz\nb\nmore\n");
    EXPECT_EQ(readFile(path + "/.git/index"), index);
    EXPECT_TRUE(leftovers().empty());
    // Just the --check ran. Since it failed, no command that writes was started.
    EXPECT_EQ(recorded.runner->gitWords().size(), 1u);
}

TEST_F(UncommittingTest, ThePatchFileIsPrivate) {
    sandbox.commitFile(path, "f.txt", "a\nb\n", "Base");
    writeFile(path + "/f.txt", "a\nx\nb\n");
    std::optional<unsigned> mode;
    // Called in place of git, so the file can be examined while the operation still needs it;
    // afterwards it is gone. The patch path is the last word of the call, and !mode keeps the
    // first reading.
    auto runner = std::make_shared<testing::ScriptedRunner>([&](const std::vector<std::string>& words) {
        struct stat info {};
        if (!mode && stat(words.back().c_str(), &info) == 0)
            mode = info.st_mode & 0777;
        return testing::succeeded("");
    });
    GitClient scripted(runner, [] { return true; });
    scripted.applyReverse(
        "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,3 @@\n a\n+x\n b\n", path);
    EXPECT_EQ(mode, 0600u);
    auto seen = runner->seen();
    ASSERT_EQ(seen.size(), 3u);
    // Every scripted call reports success, so the client goes on to the apply that changes index
    // and worktree together, using the same patch file as its first call.
    EXPECT_EQ(seen[2], (std::vector<std::string>{"apply", "-R", "--index", seen[0].back()}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UncommittingTest, RestoreFromHeadDiscardsStagedAndUnstagedChanges) {
    writeFile(path + "/README", "staged\n");
    git({"add", "README"});
    // Now HEAD, index and worktree hold three different texts. The empty status below shows that
    // both later ones were dropped.
    writeFile(path + "/README", "staged\nunstaged\n");
    client.restoreFromHead(path, "README");
    EXPECT_EQ(readFile(path + "/README"), "hello\n");
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    // A path HEAD does not know is an error, not a silent no-op.
    EXPECT_THROW(client.restoreFromHead(path, "missing.txt"), CommandError);
}

TEST_F(UncommittingTest, RestoreFromHeadTakesThePathLiterally) {
    // Read as a pathspec, ":!b.txt" would mean "everything but b.txt" and discard the other file's change.
    writeFile(path + "/:!b.txt", "b\n");
    // ":(literal)" turns pathspec magic off, so the set-up itself can add a file with this name.
    git({"add", "--", ":(literal):!b.txt"});
    git({"commit", "-q", "-m", "Add a file whose name looks like pathspec magic"});
    writeFile(path + "/:!b.txt", "b\nchanged\n");
    // The witness: this change would be lost if the name were read as an exclusion.
    writeFile(path + "/README", "hello\nkept\n");
    client.restoreFromHead(path, ":!b.txt");
    EXPECT_EQ(readFile(path + "/:!b.txt"), "b\n");
    EXPECT_EQ(readFile(path + "/README"), "hello\nkept\n");
}

} // namespace
} // namespace corvanta
