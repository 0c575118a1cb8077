/*
 * Tests how the client turns history into display lines, hash lists and message text. The
 * decoration filter is checked on plain strings, the rest on real repositories, with the recorded
 * git words compared where the exact command matters. Line listings close with the commit they are
 * measured against, so they are not empty when there is nothing new. An unknown base yields an
 * empty or unrestricted list, while the message lookups throw.
 */
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Lines = std::vector<std::string>;

// Lets git choose the abbreviation, since its length can vary with the repository, and trims the
// newline that git prints after it.
std::string shortHash(const GitSandbox& sandbox, const std::string& directory, const std::string& revision) {
    return GitClient::trimmed(sandbox.git(directory, {"rev-parse", "--short", revision}));
}

TEST(GitClientCommits, FilteredBaseDecorations) {
    struct Case {
        const char* line;
        const char* filtered;
    };
    // A parenthesised group that ends the line is read as a list of decorations. HEAD, tags,
    // origin/ names, main and master stay; other local branches and other remotes go. In the third
    // case fork/main and develop are dropped, and when nothing is left, as with (topic,
    // fork/topic), the parentheses go too. An unclosed group or text after it leaves the line as
    // it was.
    const Case cases[] = {
        {"abc Subject (HEAD -> feature, upstream/main, origin/main, main, tag: 1.0)",
         "abc Subject (HEAD -> feature, origin/main, main, tag: 1.0)"},
        {"abc Subject (topic, fork/topic)", "abc Subject"},
        {"abc Subject (origin/HEAD, HEAD -> main, fork/main, develop)",
         "abc Subject (origin/HEAD, HEAD -> main)"},
        {"abc Subject", "abc Subject"},
        {"abc Subject (unclosed", "abc Subject (unclosed"},
        {"abc Subject (x) trailing", "abc Subject (x) trailing"},
        {"abc Fix the parser (again)", "abc Fix the parser"},
        {"abc Keep master (master)", "abc Keep master (master)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitClient::filteredBaseDecorations(c.line), c.filtered) << c.line;
}

TEST(GitClientCommits, BranchCommitsEndWithTheBaseLine) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"checkout", "-q", "-b", "topic"});
    RecordedClient recorded;
    auto& client = recorded.client;
    auto base = shortHash(sandbox, repository.path, "main");
    // topic has no commits of its own yet, so only the base line appears, and it carries both
    // names because they share that commit.
    EXPECT_EQ(client.branchCommits(repository.path, "main"),
              (Lines{base + " Initial commit (HEAD -> topic, main)"}));

    sandbox.commitFile(repository.path, "a", "a", "First");
    sandbox.commitFile(repository.path, "b", "b", "Second");
    auto lines = client.branchCommits(repository.path, "main");
    // The branch's own commits come newest first, followed by the base, which no longer carries
    // the HEAD decoration.
    EXPECT_EQ(lines, (Lines{shortHash(sandbox, repository.path, "HEAD") + " Second (HEAD -> topic)",
                            shortHash(sandbox, repository.path, "HEAD~1") + " First",
                            base + " Initial commit (main)"}));
    auto words = recorded.runner->gitWords();
    // The range main..HEAD leaves out main itself, so a second log fetches the base line.
    EXPECT_EQ(words[words.size() - 2], (Lines{"log", "--format=%h %s%d", "main..HEAD"}));
    EXPECT_EQ(words.back(), (Lines{"log", "-1", "--format=%h %s%d", "main"}));

    EXPECT_TRUE(client.branchCommits(repository.path, "nosuch").empty());
    // An option-like base ends like an unknown one, in an empty list and not in an exception.
    EXPECT_TRUE(client.branchCommits(repository.path, "--all").empty());
}

TEST(GitClientCommits, UnpushedCommitLines) {
    GitSandbox sandbox;
    auto remote = sandbox.makeBareRemote("remote.git");
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"remote", "add", "origin", remote});
    // The push also creates the origin/main tracking ref that the calls below compare with.
    sandbox.git(repository.path, {"push", "-q", "-u", "origin", "main"});
    RecordedClient recorded;
    auto& client = recorded.client;
    auto tip = shortHash(sandbox, repository.path, "origin/main");
    EXPECT_EQ(client.unpushedCommitLines(repository.path, "origin/main", std::nullopt),
              (Lines{tip + " Initial commit (HEAD -> main, origin/main)"}));
    auto words = recorded.runner->gitWords();
    // With nothing unpushed there are no hashes to list, and that log is skipped; git log without
    // a revision would show HEAD instead.
    EXPECT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (Lines{"cherry", "origin/main", "HEAD"}));

    auto first = sandbox.commitFile(repository.path, "a", "a", "First");
    auto second = sandbox.commitFile(repository.path, "b", "b", "Second");
    recorded.runner->clear();
    // A base that does not exist costs one extra command and is then ignored, so cherry moves to
    // index 1 with the same words as before.
    EXPECT_EQ(client.unpushedCommitLines(repository.path, "origin/main", "nosuch"),
              (Lines{shortHash(sandbox, repository.path, first) + " First",
                     shortHash(sandbox, repository.path, second) + " Second (HEAD -> main)",
                     tip + " Initial commit (origin/main)"}));
    words = recorded.runner->gitWords();
    EXPECT_EQ(words[1], (Lines{"cherry", "origin/main", "HEAD"}));
    // The unsorted mode keeps the hashes in the order given, which is oldest first as cherry lists
    // them, the reverse of branchCommits.
    EXPECT_EQ(words[2], (Lines{"log", "--no-walk=unsorted", "--format=%h %s%d", first, second}));

    // An existing base leaves out the commits at or before it.
    EXPECT_EQ(client.unpushedCommits(repository.path, "origin/main", first), (Lines{second}));
}

TEST(GitClientCommits, ReviewCommitContextAndMessages) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    auto first = sandbox.commitFile(repository.path, "a", "a", "Subject one\n\nBody one.\n\n\n");
    auto second = sandbox.commitFile(repository.path, "b", "b", "Subject two");
    RecordedClient recorded;
    auto& client = recorded.client;
    EXPECT_EQ(client.reviewCommitContext(repository.path, {}), "");
    // An empty list of revisions must not reach git, where log would fall back to HEAD and return
    // a commit nobody asked for.
    EXPECT_TRUE(recorded.runner->commands().empty());

    auto context = client.reviewCommitContext(repository.path, {"HEAD", "HEAD~1"});
    // Commits follow the order requested. %B keeps the newline that ends a message and log adds
    // another, hence the blank line after each.
    EXPECT_EQ(context,
              "commit " + second + "\nSubject two\n\ncommit " + first + "\nSubject one\n\nBody one.\n\n");
    // --end-of-options keeps a revision from being read as an option, and the final -- keeps it
    // from being read as a path.
    EXPECT_EQ(recorded.runner->gitWords().back(),
              (Lines{"log", "--no-walk=unsorted", "--format=commit %H%n%B", "--end-of-options", "HEAD",
                     "HEAD~1", "--"}));
    EXPECT_THROW(client.reviewCommitContext(repository.path, {"nosuch"}), CommandError);
    // A revision that looks like an option is still a revision.
    EXPECT_THROW(client.reviewCommitContext(repository.path, {"--all"}), CommandError);

    // Here the trailing newlines are trimmed, while the blank line between subject and body stays.
    EXPECT_EQ(client.commitMessage(repository.path, first), "Subject one\n\nBody one.");
    EXPECT_THROW(client.commitMessage(repository.path, "nosuch"), CommandError);
    // Unlike reviewCommitContext, which hands such a name to git as a revision, commitMessage
    // refuses it as input.
    EXPECT_THROW(client.commitMessage(repository.path, "--all"), GitInputError);
}

} // namespace
