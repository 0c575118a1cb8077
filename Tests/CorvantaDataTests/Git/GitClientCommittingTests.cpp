/*
 * Runs GitClient's commits and amends on real repositories, then uses plain git through GitSandbox
 * to read what ended up in the commit, the index, the working tree and the reflog. The later tests
 * follow one path: uncommittedReview yields a reading of the files and of HEAD, something changes,
 * and the commit given that reading must either hold what was read or throw and leave the history
 * alone. Changes in the middle of a commit come from AgentMovesAt, a runner that slips one action
 * in around a chosen git command. Its action has to be set before the command it waits for, and
 * the tests check afterwards that it was used up.
 */
#include "CorvantaData/Git/UserCommit.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDomain/Diffs/DiffParser.h"
#include "TestSupport/ScratchGit.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <utility>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Words = std::vector<std::string>;

// The empty format drops the commit header, so only paths are left, one per line. For a commit
// without a parent git lists each file it holds, so a root commit names README even when a test
// only added another file.
std::string changedInHead(const GitSandbox& sandbox, const std::string& directory) {
    return sandbox.git(directory, {"show", "--format=", "--name-only", "HEAD"});
}

// Compares the index with HEAD, so edits that were never added and untracked files do not show up
// here.
std::string staged(const GitSandbox& sandbox, const std::string& directory) {
    return sandbox.git(directory, {"diff", "--cached", "--name-only"});
}

TEST(GitClientCommitting, CommitAllStagesEverything) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    // One untracked file and one edit to a tracked file, neither of them staged, so both have to
    // be picked up by commitAll itself.
    writeFile(repository.path + "/new", "n");
    writeFile(repository.path + "/README", "changed");
    RecordedClient recorded;
    const auto before = sandbox.head(repository.path);
    recorded.client.commitAll(repository.path, "All of it");
    EXPECT_EQ(changedInHead(sandbox, repository.path), "README\nnew\n");
    EXPECT_EQ(sandbox.head(repository.path, "HEAD^"), before);
    // `%B` ends the message with its own newline, which is why the first "|" starts a new line.
    // Author and committer are printed separately because git stores them as two identities.
    EXPECT_EQ(sandbox.git(repository.path, {"log", "-1", "--format=%B|%an <%ae>|%cn <%ce>"}),
              "All of it\n|Test User <test@example.com>|Test User <test@example.com>\n");
    // On the branch, with git's reflog entry for a commit.
    EXPECT_EQ(sandbox.head(repository.path, "refs/heads/main"), sandbox.head(repository.path));
    // Asks for the log of main, not of HEAD: a branch has a reflog of its own, and its entry must
    // read as if `git commit` had written it.
    EXPECT_EQ(sandbox.git(repository.path, {"reflog", "-1", "--format=%gs", "main"}), "commit: All of it\n");
    EXPECT_FALSE(recorded.client.isDirty(repository.path));
}

TEST(GitClientCommitting, CommitOnlyThePathsGiven) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    // A name with a leading dash would be taken for an option if it reached git without a "--" in
    // front of it.
    writeFile(repository.path + "/-dash", "d");
    writeFile(repository.path + "/picked", "p");
    writeFile(repository.path + "/other", "o");
    // Staged through the sandbox, whose commands are not recorded by the client's runner. The
    // check for an empty command list below depends on that.
    sandbox.git(repository.path, {"add", "other"});
    RecordedClient recorded;
    auto& client = recorded.client;

    // An empty list of paths commits nothing and does not even start git. The amend that takes
    // paths differs: there an empty list stands for every change.
    client.commit(repository.path, {}, "Nothing");
    EXPECT_TRUE(recorded.runner->commands().empty());

    client.commit(repository.path, {"-dash", "picked"}, "Picked");
    EXPECT_EQ(changedInHead(sandbox, repository.path), "-dash\npicked\n");
    // The other staged change stays staged and out of the commit.
    EXPECT_EQ(staged(sandbox, repository.path), "other\n");
}

TEST(GitClientCommitting, CommitFailures) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    try {
        recorded.client.commit(repository.path, {"missing"}, "x");
        // FAIL() returns from the test, so the checks further down run only if the exception came.
        FAIL();
    } catch (const CommandError& error) {
        // The failure surfaces at the staging step, before any commit is tried, and the error
        // carries the git command that failed.
        EXPECT_EQ(error.command, "git add -- missing");
    }
    const auto before = sandbox.head(repository.path);
    EXPECT_THROW(recorded.client.commitAll(repository.path, "Nothing to commit"), SessionServiceError);
    // With a real change in place, the refusal that follows can only come from the message and not
    // from an unchanged tree.
    writeFile(repository.path + "/README", "changed\n");
    // A message of blank lines only is no message, as git has it.
    try {
        recorded.client.commitAll(repository.path, " \n\t\n");
        FAIL();
    } catch (const SessionServiceError& error) {
        EXPECT_STREQ(error.what(), "Aborting commit due to empty commit message.");
    }
    // Compared once for both refusals above: neither the clean tree nor the blank message moved
    // HEAD.
    EXPECT_EQ(sandbox.head(repository.path), before);
}

TEST(GitClientCommitting, AmendKeepsOrReplacesTheMessage) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    RecordedClient recorded;
    auto& client = recorded.client;
    writeFile(repository.path + "/README", "amended");
    sandbox.git(repository.path, {"add", "README"});
    // No message given means that the old one is kept. The change to README was staged by hand
    // just before, and this overload takes no paths.
    client.amend(repository.path, std::nullopt);
    EXPECT_EQ(client.commitMessage(repository.path, "HEAD"), "Initial commit");
    // The repository starts with a single commit, so a count of 1 shows that the amend replaced
    // it; an ordinary commit on top would give 2.
    EXPECT_EQ(sandbox.git(repository.path, {"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:README"}), "amended");

    // Nothing in the files changed since the last amend, so this one replaces the message alone.
    client.amend(repository.path, std::optional<std::string>("Renamed"));
    EXPECT_EQ(client.commitMessage(repository.path, "HEAD"), "Renamed");
    EXPECT_EQ(sandbox.git(repository.path, {"reflog", "-1", "--format=%gs", "main"}),
              "commit (amend): Renamed\n");
    // An empty text is a message, and git refuses it.
    const auto before = sandbox.head(repository.path);
    // An optional holding "" is not the same as std::nullopt: the first asks for an empty message
    // and is refused, the second keeps the old one. Merging the two would make a cleared message
    // silently keep the old text.
    EXPECT_THROW(client.amend(repository.path, std::optional<std::string>("")), SessionServiceError);
    EXPECT_EQ(sandbox.head(repository.path), before);
}

TEST(GitClientCommitting, AmendWithPaths) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    writeFile(repository.path + "/picked", "p");
    writeFile(repository.path + "/left", "l");
    RecordedClient recorded;
    auto& client = recorded.client;
    client.amend(repository.path, Words{"picked"}, std::nullopt);
    // README is listed although it was not picked, because the amended commit is still the root
    // and shows its whole content. "left" must be missing.
    EXPECT_EQ(changedInHead(sandbox, repository.path), "README\npicked\n");
    EXPECT_TRUE(client.isDirty(repository.path));

    // An empty list of paths takes in everything that is uncommitted, here the untracked "left",
    // and the message is replaced in the same step.
    client.amend(repository.path, Words{}, std::optional<std::string>("Everything"));
    EXPECT_EQ(sandbox.git(repository.path, {"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_EQ(changedInHead(sandbox, repository.path), "README\nleft\npicked\n");
    EXPECT_FALSE(client.isDirty(repository.path));
}

// Names an agent can give a file that git would otherwise read as "every file" or "every file but x".
const std::string magicNames[] = {":!x", "*", ":(top)"};

// Each name is used for a new file and then for an amend. Were "*" read as a pattern, the edit to
// other.txt would be swept into the commit; the name has to match only the file that is literally
// called that.
TEST(GitClientCommitting, PickedNamesAreNeverPathspecs) {
    for (const auto& name : magicNames) {
        SCOPED_TRACE(name);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        // other.txt is committed first so that its later edit is a change to a tracked file, which
        // a name read as a pattern could pick up.
        sandbox.commitFile(repository.path, "other.txt", "1\n", "Other");
        RecordedClient recorded;
        auto& client = recorded.client;

        writeFile(repository.path + "/" + name, "picked\n");
        writeFile(repository.path + "/other.txt", "changed\n");
        client.commit(repository.path, {name}, "Picked");
        EXPECT_EQ(changedInHead(sandbox, repository.path), name + "\n");

        writeFile(repository.path + "/" + name, "picked again\n");
        client.amend(repository.path, Words{name}, std::nullopt);
        // The amend replaced the "Picked" commit, so against the same parent it still changes this
        // one file.
        EXPECT_EQ(changedInHead(sandbox, repository.path), name + "\n");
        // The "./" makes what follows a path relative to the directory git runs in, so the odd
        // first characters of the name stay part of a plain path.
        EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:./" + name}), "picked again\n");
        // The other file's change stays where it was: in the working tree, out of every commit.
        EXPECT_EQ(sandbox.git(repository.path, {"status", "--porcelain"}), " M other.txt\n");
    }
}

TEST(GitClientCommitting, CommitsTheFilesTheDiffNamesWhateverTheirNames) {
    // Git quotes most of these names in its diff; the paths read from it must be the names on disk.
    const std::vector<std::string> picked = {"say \"hi\".txt", "back\\slash.txt", "tab\there.txt",
                                             "new\nline.txt",  "caf\xC3\xA9.txt", ":!magic.txt"};
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    for (const auto& name : picked)
        writeFile(repository.path + "/" + name, "x\n");
    // A file that is in the diff but not picked, to show that the commit takes the paths passed to
    // it and not the whole review.
    writeFile(repository.path + "/left out.txt", "y\n");
    RecordedClient recorded;
    auto& client = recorded.client;

    // The paths are taken from the parsed diff and not from `picked`, so the test covers the whole
    // way from git's quoted output back to a name that git add accepts.
    std::vector<std::string> paths;
    auto review = client.uncommittedReview(repository.path, false);
    for (const auto& file : DiffParser::parse(review.diff))
        if (file.path != "left out.txt")
            paths.push_back(file.path);
    // Compared as sets because the diff has its own order. An ASSERT, since going on with wrongly
    // read paths would say nothing about the commit.
    ASSERT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              std::set<std::string>(picked.begin(), picked.end()));

    // The names reach the check of the reviewed files as names too.
    client.commit(repository.path, paths, "Unusual names", review.reviewed);
    // With -z git ends each name with a NUL and leaves it unquoted. Splitting on newlines would
    // cut the name "new\nline.txt" in two.
    auto committed = sandbox.git(repository.path, {"show", "--format=", "--name-only", "-z", "HEAD"});
    std::set<std::string> names;
    // Each name ends with a NUL, so the loop stops after the last one. For "a\0b\0" it takes "a"
    // from 0 to 1, then "b" from 2 to 3, and the next search finds nothing.
    for (std::size_t start = 0, end; (end = committed.find('\0', start)) != std::string::npos;
         start = end + 1)
        names.insert(committed.substr(start, end - start));
    EXPECT_EQ(names, std::set<std::string>(picked.begin(), picked.end()));
    // Only the file that was not picked is left. The quotes are git's own, put there because the
    // name contains a space.
    EXPECT_EQ(sandbox.git(repository.path, {"status", "--porcelain"}), "?? \"left out.txt\"\n");
}

// The review read the files; between that reading and the click the agent changes them, adds one or
// commits: the commit, or the amend, holds exactly what was read, or nothing happens.
TEST(GitClientCommitting, AReviewedCommitHoldsTheFilesTheReviewReadOrNothing) {
    using Commit = std::function<void(const GitClient&, const std::string&, const GitClient::ReviewedFiles&)>;
    struct Road {
        const char* name;
        // Chooses which of the two flags of a Change applies to this way of committing.
        bool picked;
        Commit commit;
    };
    const std::vector<Road> roads{
        {"commit everything", false,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commitAll(path, "Reviewed", reviewed);
         }},
        {"commit the picked file", true,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commit(path, {"feature.txt"}, "Reviewed", reviewed);
         }},
        {"amend with everything", false,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             // The empty list makes this the amend of everything; std::nullopt keeps the message
             // of the commit being amended.
             git.amend(path, Words{}, std::nullopt, reviewed);
         }},
        {"amend with the picked file", true,
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{"feature.txt"}, std::nullopt, reviewed);
         }},
    };
    // Something that happens between the reading and the commit. `make` gets the sandbox as well
    // as the path because one of the changes is itself a commit.
    struct Change {
        const char* name;
        std::function<void(const GitSandbox&, const std::string&)> make;
        // Whether a commit of everything, and of the picked file, is refused.
        bool refusesEverything;
        // Differs from the flag above in one case only: an added extra.txt spoils a commit of
        // everything but has no bearing on feature.txt picked alone.
        bool refusesPicked;
    };
    const std::vector<Change> changes{
        {"none", [](const GitSandbox&, const std::string&) {}, false, false},
        {"the reviewed file rewritten",
         [](const GitSandbox&, const std::string& path) {
             writeFile(path + "/feature.txt", "the agent's\n");
         },
         true, true},
        {"the reviewed file made executable",
         [](const GitSandbox&, const std::string& path) {
             // The content stays the same and only the mode changes, so a check that compared
             // content alone would let this through.
             std::filesystem::permissions(path + "/feature.txt", std::filesystem::perms::owner_exec,
                                          std::filesystem::perm_options::add);
         },
         true, true},
        {"the reviewed file removed",
         [](const GitSandbox&, const std::string& path) { std::filesystem::remove(path + "/feature.txt"); },
         true, true},
        {"another file added",
         [](const GitSandbox&, const std::string& path) { writeFile(path + "/extra.txt", "extra\n"); }, true,
         false},
        {"a commit of the agent's",
         [](const GitSandbox& sandbox, const std::string& path) {
             // This leaves feature.txt just as it was read but moves HEAD, so even the commit of
             // the picked file is refused: its parent would be one that the review never saw.
             sandbox.commitFile(path, "other.txt", "other\n", "The agent's");
         },
         true, true},
    };
    // Each of the 4 ways meets each of the 6 changes in a repository of its own, so no case
    // inherits another's commits.
    for (const auto& road : roads) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(road.name) + ", change: " + change.name);
            GitSandbox sandbox;
            auto repository = sandbox.makeRepository("repo");
            sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
            writeFile(repository.path + "/feature.txt", "reviewed\n");
            RecordedClient recorded;
            auto reviewed = recorded.client.uncommittedReview(repository.path, false).reviewed;

            change.make(sandbox, repository.path);
            // Read after the change, since one of the changes moves HEAD itself. A value read
            // earlier would make a correct refusal look like a commit.
            auto before = sandbox.head(repository.path);
            bool refused = road.picked ? change.refusesPicked : change.refusesEverything;
            if (refused) {
                EXPECT_THROW(road.commit(recorded.client, repository.path, reviewed),
                             GitClient::ReviewedFilesChanged);
                EXPECT_EQ(sandbox.head(repository.path), before);
            } else {
                // Reached with no change at all, and also when extra.txt was added but only
                // feature.txt is committed.
                road.commit(recorded.client, repository.path, reviewed);
                EXPECT_NE(sandbox.head(repository.path), before);
                EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:feature.txt"}), "reviewed\n");
                // On the commit read, the commit changes the reviewed file and nothing else.
                EXPECT_EQ(
                    sandbox.git(repository.path, {"diff-tree", "-r", "--name-only", reviewed.head, "HEAD"}),
                    "feature.txt\n");
            }
        }
    }
}

// Runs git, and makes the agent's move once: right after the first git run whose words `at` picks,
// or right before it when `before`.
class AgentMovesAt : public RecordingRunner {
public:
    // Called with the git words of a command, and only while `move` is set. It must hold a
    // function by then, since calling an empty std::function throws.
    std::function<bool(const Words&)> at;
    // Left false, the move comes after the command has returned, so the command worked on the old
    // state. Set to true, the command itself already meets the changed repository.
    bool before = false;
    // Emptied when it fires, so tests can tell from an empty `move` that the awaited command was
    // really run.
    std::function<void()> move;

    using ProcessRunner::run;
    // The two overloads of run carry the same hook, so the move is made whether or not the client
    // gives the command a time limit.
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop) override {
        if (before)
            moveAt(command);
        auto result = RecordingRunner::run(command, workingDirectory, environment, outputLimit, stop);
        // Skipped if the command throws, as control then never gets here.
        if (!before)
            moveAt(command);
        return result;
    }
    ProcessResult run(const std::vector<std::string>& command,
                      const std::optional<std::string>& workingDirectory, const Environment& environment,
                      std::optional<std::int64_t> outputLimit, std::stop_token stop,
                      std::chrono::milliseconds timeLimit) override {
        if (before)
            moveAt(command);
        auto result =
            RecordingRunner::run(command, workingDirectory, environment, outputLimit, stop, timeLimit);
        if (!before)
            moveAt(command);
        return result;
    }

private:
    // The order of the tests matters: a spent move ends the check first, and a command that is not
    // git's yields no words to hand to `at`.
    void moveAt(const std::vector<std::string>& command) {
        auto words = gitWordsOf(command);
        // The function is taken out of the member before it is called, so `move` is already empty
        // while it runs and later matching commands find nothing to do.
        if (move && words && at(*words))
            std::exchange(move, nullptr)();
    }
};

// Looks at each word, so the command is recognised wherever it stands among them.
bool writesTheTree(const Words& words) {
    return std::find(words.begin(), words.end(), "write-tree") != words.end();
}

// The run that moves the branch to a new commit: git's own `commit`, or `update-ref`.
bool movesTheBranch(const Words& words) {
    // Only the first word counts, and it must match in full. A path or message "commit" further on
    // does not match, and neither does `commit-tree`, which makes a commit object without moving a
    // branch.
    return !words.empty() && (words.front() == "commit" || words.front() == "update-ref");
}

// A runner on which the agent commits "other.txt" in `path` right before the branch moves; `agents`
// gets the agent's commit.
std::shared_ptr<AgentMovesAt> agentCommitsBeforeTheBranchMoves(const GitSandbox& sandbox,
                                                               const std::string& path, std::string& agents) {
    auto runner = std::make_shared<AgentMovesAt>();
    runner->at = movesTheBranch;
    runner->before = true;
    // The sandbox and `agents` are held by reference and must outlive the runner's move; the path
    // is copied. `agents` stays empty until the move has been made.
    runner->move = [&sandbox, path, &agents] {
        agents = sandbox.commitFile(path, "other.txt", "x\n", "The agent's");
    };
    return runner;
}

// The four ways of committing from a review of "feature.txt", each with the review's reading.
using ReviewedCommit =
    std::function<void(const GitClient&, const std::string&, const GitClient::ReviewedFiles&)>;
const std::vector<std::pair<const char*, ReviewedCommit>>& reviewedRoads() {
    // Built on the first call and kept for the whole run, so callers can loop over the returned
    // reference.
    static const std::vector<std::pair<const char*, ReviewedCommit>> roads{
        {"commit everything",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commitAll(path, "Reviewed", reviewed);
         }},
        {"commit the picked file",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.commit(path, {"feature.txt"}, "Reviewed", reviewed);
         }},
        {"amend with everything",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{}, std::nullopt, reviewed);
         }},
        {"amend with the picked file",
         [](const GitClient& git, const std::string& path, const GitClient::ReviewedFiles& reviewed) {
             git.amend(path, Words{"feature.txt"}, std::nullopt, reviewed);
         }},
    };
    return roads;
}

// The agent rewrites the reviewed file, and stages it, right after the check passed: git, which makes
// an unsigned commit itself, is given the checked tree, never the worktree's files or index again.
TEST(GitClientCommitting, AReviewedCommitIsOfTheCheckedTreeWhateverChangesAfterTheCheck) {
    for (const auto& [name, commit] : reviewedRoads()) {
        SCOPED_TRACE(name);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
        writeFile(repository.path + "/feature.txt", "reviewed\n");
        auto runner = std::make_shared<AgentMovesAt>();
        // `before` keeps its default, so the move comes once the first write-tree has finished and
        // the tree object already exists.
        runner->at = writesTheTree;
        GitClient client{runner, [] { return true; }};
        auto reviewed = client.uncommittedReview(repository.path, false).reviewed;
        // Set only after the review's reading. Were it set earlier, a write-tree run during that
        // reading could use up the move too soon.
        runner->move = [&] {
            writeFile(repository.path + "/feature.txt", "the agent's\n");
            // Staging matters as much as the edit: a commit that went back to the index would now
            // pick up the agent's text.
            sandbox.git(repository.path, {"add", "feature.txt"});
        };

        commit(client, repository.path, reviewed);

        // Without this the test would also pass if the awaited command never ran and nothing had
        // been changed under the commit.
        EXPECT_FALSE(runner->move) << "the check never ran";
        EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:feature.txt"}), "reviewed\n");
    }
}

// The review read the files and HEAD; right before the branch moves to the user's commit, the agent
// commits (on the branch, or on a detached HEAD). Nothing of the user's lands on a parent the review
// never showed: the commit is refused and the agent's commit stays where it is.
TEST(GitClientCommitting, AHeadMovedAfterTheReviewsReadingGetsNoCommit) {
    // Detached and attached HEADs are tried apart because a different ref moves: HEAD itself in
    // one case, main in the other.
    for (bool detached : {false, true}) {
        for (const auto& [name, commit] : reviewedRoads()) {
            SCOPED_TRACE(std::string(name) + (detached ? ", detached HEAD" : ", on a branch"));
            GitSandbox sandbox;
            auto repository = sandbox.makeRepository("repo");
            sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
            if (detached)
                sandbox.git(repository.path, {"checkout", "-q", "--detach"});
            // Where main stands after the "Feature" commit. On a detached HEAD it has to be there
            // still at the end.
            const auto branch = sandbox.head(repository.path, "refs/heads/main");
            writeFile(repository.path + "/feature.txt", "reviewed\n");
            std::string agents;
            auto runner = agentCommitsBeforeTheBranchMoves(sandbox, repository.path, agents);
            GitClient client{runner, [] { return true; }};
            auto reviewed = client.uncommittedReview(repository.path, false).reviewed;

            try {
                commit(client, repository.path, reviewed);
                // Records the failure but does not return, so the state of the repository is still
                // checked below.
                ADD_FAILURE() << "committed onto a HEAD the review never read";
            } catch (const GitClient::ReviewedFilesChanged& error) {
                EXPECT_STREQ(error.what(), "The files changed since the review read them.");
            }

            EXPECT_FALSE(runner->move) << "the branch was never moved";
            EXPECT_EQ(sandbox.head(repository.path), agents);
            // The agent's commit sits directly on the commit that was read, so nothing of the
            // user's slipped in between.
            EXPECT_EQ(sandbox.head(repository.path, "HEAD^"), reviewed.head);
            // When detached, the agent's commit moved HEAD alone and main is unchanged; otherwise
            // main is at the agent's commit.
            EXPECT_EQ(sandbox.head(repository.path, "refs/heads/main"), detached ? branch : agents);
        }
    }
}

// Without a review's reading the same holds: an amend of a commit the agent replaced meanwhile says
// so, and a commit of a branch the agent moved meanwhile says so, both leaving the agent's commit.
TEST(GitClientCommitting, AHeadMovedWhileCommittingWithoutAReviewGetsNoCommit) {
    struct Road {
        const char* name;
        // `head` is the commit the caller believes to be the last one. The amend passes it on, the
        // plain commit ignores it.
        std::function<void(const GitClient&, const std::string&, const std::string& head)> commit;
        std::string refusal;
    };
    const std::vector<Road> roads{
        {"commit",
         [](const GitClient& git, const std::string& path, const std::string&) {
             git.commitAll(path, "Mine");
         },
         "The branch moved while the commit was being made, so nothing was committed: look at the "
         "changes again and commit once more."},
        {"amend of the last commit",
         [](const GitClient& git, const std::string& path, const std::string& head) {
             // In place of a review's reading, the amend gets the hash of the commit it is meant
             // to replace.
             git.amend(path, Words{}, "Mine", head);
         },
         "The last commit changed before it could be amended."},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        writeFile(repository.path + "/README", "mine\n");
        std::string agents;
        auto runner = agentCommitsBeforeTheBranchMoves(sandbox, repository.path, agents);
        GitClient client{runner, [] { return true; }};

        try {
            // The head is read as an argument, before the call starts, so it names the commit from
            // before the agent's move.
            road.commit(client, repository.path, sandbox.head(repository.path));
            ADD_FAILURE() << "committed over the agent's commit";
        } catch (const std::exception& error) {
            // Any exception type will do here, since it is the text that tells the two refusals
            // apart.
            EXPECT_EQ(error.what(), road.refusal);
        }
        EXPECT_EQ(sandbox.head(repository.path), agents);
    }
}

// A repository without a commit yet: the first commit has no parent and makes the branch, and one
// the agent made first is never replaced.
TEST(GitClientCommitting, TheFirstCommitHasNoParentAndNeverReplacesOneMadeMeanwhile) {
    GitSandbox sandbox;
    auto fresh = [&](const std::string& name) {
        auto path = sandbox / name;
        std::filesystem::create_directories(path);
        // The branch is named outright, so the checks on "main" do not depend on git's configured
        // default.
        sandbox.git(path, {"init", "-q", "-b", "main"});
        sandbox.configure(path);
        writeFile(path + "/a.txt", "a\n");
        writeFile(path + "/b.txt", "b\n");
        return path;
    };

    auto everything = fresh("everything");
    RecordedClient recorded;
    recorded.client.commitAll(everything, "First");
    // With --parents each line holds a commit followed by its parents. A single bare hash
    // therefore shows both that there is one commit and that it has no parent.
    EXPECT_EQ(sandbox.git(everything, {"rev-list", "--parents", "HEAD"}), sandbox.head(everything) + "\n");
    EXPECT_EQ(sandbox.git(everything, {"show", "--format=", "--name-only", "HEAD"}), "a.txt\nb.txt\n");
    EXPECT_EQ(sandbox.git(everything, {"reflog", "-1", "--format=%gs", "main"}), "commit (initial): First\n");

    auto picked = fresh("picked");
    recorded.client.commit(picked, {"a.txt"}, "Only a");
    // `%P` lists the parents and is empty here, which leaves only the "|" before git's blank line
    // and the names.
    EXPECT_EQ(sandbox.git(picked, {"show", "--format=%P|", "--name-only", "main"}), "|\n\na.txt\n");
    EXPECT_EQ(sandbox.git(picked, {"status", "--porcelain"}), "?? b.txt\n");

    auto raced = fresh("raced");
    std::string agents;
    GitClient client{agentCommitsBeforeTheBranchMoves(sandbox, raced, agents), [] { return true; }};
    // The client starts with no commit to build on, and by the time the branch is to be created
    // the agent has already made it. Creating it regardless would drop the agent's commit.
    EXPECT_THROW(client.commitAll(raced, "First"), SessionServiceError);
    EXPECT_EQ(sandbox.head(raced, "refs/heads/main"), agents);
}

// On a detached HEAD a commit and an amend move HEAD alone; no branch moves.
TEST(GitClientCommitting, ADetachedHeadCommitsAndAmendsWithoutMovingABranch) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    sandbox.git(repository.path, {"checkout", "-q", "--detach"});
    const auto branch = sandbox.head(repository.path, "refs/heads/main");
    RecordedClient recorded;
    auto& client = recorded.client;

    writeFile(repository.path + "/README", "reviewed\n");
    // The review is taken as an argument, after README was written, so it describes just the state
    // being committed.
    client.commitAll(repository.path, "Detached", client.uncommittedReview(repository.path, false).reviewed);
    EXPECT_EQ(sandbox.head(repository.path, "HEAD^"), branch);
    EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:README"}), "reviewed\n");

    writeFile(repository.path + "/README", "amended\n");
    client.amend(repository.path, Words{"README"}, std::nullopt,
                 client.uncommittedReview(repository.path, false).reviewed);
    // Still the commit main points to: the amend took the place of "Detached", whose parent it
    // keeps, and did not stack on top of it.
    EXPECT_EQ(sandbox.head(repository.path, "HEAD^"), branch);
    EXPECT_EQ(sandbox.git(repository.path, {"log", "-1", "--format=%s"}), "Detached\n");
    EXPECT_EQ(sandbox.git(repository.path, {"show", "HEAD:README"}), "amended\n");

    EXPECT_EQ(sandbox.head(repository.path, "refs/heads/main"), branch);
    // symbolic-ref fails when HEAD holds a hash instead of a branch name, and the sandbox turns
    // that failure into an exception. The throw thus shows that HEAD is still detached.
    EXPECT_THROW(sandbox.git(repository.path, {"symbolic-ref", "-q", "HEAD"}), std::runtime_error);
}

// The message is kept as git's own "commit -m" keeps it: trailing white space and blank lines go, a
// line led by "#" stays.
TEST(GitClientCommitting, TheMessageIsCleanedAsGitsOwnCommitCleansIt) {
    // Traced through: the two leading spaces stay, those after "Subject" go, the three blank lines
    // shrink to one, the "#" line stays, and the blank tail after "Body" is dropped.
    const std::string message = "  Subject  \n\n\n\n# kept, as -m keeps it\nBody\t \n\n\n";
    GitSandbox sandbox;
    auto mine = sandbox.makeRepository("mine");
    auto gits = sandbox.makeRepository("gits");
    writeFile(mine.path + "/README", "changed\n");
    RecordedClient recorded;
    recorded.client.commitAll(mine.path, message);
    // Nothing was changed in this repository, so git needs --allow-empty to make a commit that
    // carries the message.
    sandbox.git(gits.path, {"commit", "-q", "--allow-empty", "-m", message});
    EXPECT_EQ(sandbox.git(mine.path, {"log", "-1", "--format=%B"}),
              sandbox.git(gits.path, {"log", "-1", "--format=%B"}));
    // Spelled out as well, so the expected text does not rest on the comparison alone. The second
    // newline at the end is added by log after the message's own.
    EXPECT_EQ(sandbox.git(mine.path, {"log", "-1", "--format=%B"}),
              "  Subject\n\n# kept, as -m keeps it\nBody\n\n");
}

TEST(GitClientCommitting, AmendWithoutACommitFails) {
    GitSandbox sandbox;
    auto empty = sandbox / "empty";
    std::filesystem::create_directories(empty);
    sandbox.git(empty, {"init", "-q"});
    sandbox.configure(empty);
    RecordedClient recorded;
    // HEAD names a branch that has no commit yet, so there is nothing to replace.
    EXPECT_THROW(recorded.client.amend(empty, std::nullopt), SessionServiceError);
}

// The text git would keep of a message given with "-m", read from git itself.
TEST(UserCommitText, MessagesAreCleanedAsGitCleansThem) {
    GitSandbox sandbox;
    for (const std::string message :
         {"Subject", "Subject\n", "  Subject  \n\n\n\nBody\t \n\n", "\n\n\nSubject\r\n\r\nBody\r\n",
          "# not a comment\n\nBody\n", "a\n \n\t\nb", "Subject\vkept\f", "", " \n\t\n"}) {
        SCOPED_TRACE(message);
        auto path = sandbox / "message";
        writeFile(path, message);
        // The path is handed over as `$0` and quoted in the script, so the shell neither splits it
        // nor reads it as code. The message goes through a file, which keeps its bytes as they
        // are.
        auto expected = corvanta::testing::runCommand({"sh", "-c", "git stripspace < \"$0\"", path}, "/");
        ASSERT_EQ(expected.status, 0) << expected.errors;
        EXPECT_EQ(usercommit::cleanedMessage(message), expected.output);
    }
}

TEST(UserCommitText, NamesCannotBreakTheHeader) {
    // In a commit object each header stands on its own line, so a newline kept in the name would
    // start a forged "parent x" line, and a stray ">" would end the address early. Brackets and
    // newlines are dropped and the leading space is trimmed.
    auto line =
        usercommit::identityLine(" <Eve>\nparent x", "e@x>\n", std::chrono::system_clock::from_time_t(7));
    // Cuts off what follows the last space, the zone offset, which can differ between machines.
    // The 7 is the time in seconds since the epoch.
    EXPECT_EQ(line.substr(0, line.rfind(' ')), "Eveparent x <e@x> 7");
}

} // namespace

// The commit holds the changes the review listed, path by path with their modes and objects: a review
// whose list lacks a change, or names another mode or content than the files now have, gets nothing
// committed, though the files are those git read.
TEST(GitClientCommitting, AReviewedCommitHoldsExactlyTheChangesTheReviewListed) {
    using Tamper = std::function<void(GitClient::ReviewedFiles&)>;
    const std::vector<std::pair<const char*, Tamper>> tamperings{
        {"a change left out of the list",
         [](GitClient::ReviewedFiles& reviewed) {
             // run.sh is still on disk, so committing everything would take in a change that the
             // list no longer shows.
             std::erase_if(reviewed.changes,
                           [](const ChangedPath& change) { return change.path == "run.sh"; });
         }},
        {"another mode listed",
         [](GitClient::ReviewedFiles& reviewed) {
             // The file was made executable, so the plain mode 100644 no longer agrees with what
             // is on disk.
             for (auto& change : reviewed.changes)
                 if (change.path == "run.sh")
                     change.newMode = "100644";
         }},
        {"other content listed",
         [](GitClient::ReviewedFiles& reviewed) {
             // Keeps the length of the object name and changes only its value, so the entry
             // differs in nothing but the content it points to.
             for (auto& change : reviewed.changes)
                 if (change.path == "feature.txt")
                     change.newObject = std::string(change.newObject.size(), 'a');
         }},
    };
    for (const auto& [name, commit] : reviewedRoads()) {
        for (const auto& [tampering, tamper] : tamperings) {
            SCOPED_TRACE(std::string(name) + ", " + tampering);
            GitSandbox sandbox;
            auto repository = sandbox.makeRepository("repo");
            sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
            writeFile(repository.path + "/feature.txt", "reviewed\n");
            writeFile(repository.path + "/run.sh", "echo\n");
            std::filesystem::permissions(repository.path + "/run.sh", std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
            RecordedClient recorded;
            auto reviewed = recorded.client.uncommittedReview(repository.path, false).reviewed;
            // Both feature.txt and the untracked run.sh must be listed, otherwise a tampering
            // could find no entry to alter and the case would test nothing.
            ASSERT_EQ(reviewed.changes.size(), 2u);
            tamper(reviewed);
            // Decided from the labels, so rewording them changes the outcome expected. "commit the
            // picked file" with "another mode listed" gives false, as only run.sh is wrong; with
            // "other content listed" it gives true. Of the 12 pairs 8 are refused: all 6 that take
            // everything, and 2 that pick.
            const bool touchesPicked = std::string(name).find("picked") == std::string::npos ||
                                       std::string(tampering) == "other content listed";
            auto before = sandbox.head(repository.path);
            if (touchesPicked) {
                EXPECT_THROW(commit(recorded.client, repository.path, reviewed),
                             GitClient::ReviewedFilesChanged);
                EXPECT_EQ(sandbox.head(repository.path), before);
            } else {
                // Picking feature.txt alone commits none of what the list got wrong.
                commit(recorded.client, repository.path, reviewed);
                EXPECT_EQ(
                    sandbox.git(repository.path, {"diff-tree", "-r", "--name-only", reviewed.head, "HEAD"}),
                    "feature.txt\n");
            }
        }
    }
}

// Between the review's reading and the click the agent points HEAD at another branch on the same
// commit: the user's commit moves the branch the review read, from the commit it read, or nothing.
TEST(GitClientCommitting, AReviewedCommitMovesTheBranchTheReviewRead) {
    // Only HEAD's target changes. The commit, the index and the files stay the same, so comparing
    // hashes cannot reveal the switch; the branch name has to be part of the reading.
    auto pointHeadAtSide = [](const GitSandbox& sandbox, const std::string& path) {
        sandbox.git(path, {"branch", "side"});
        sandbox.git(path, {"symbolic-ref", "HEAD", "refs/heads/side"});
    };
    for (bool atTheLastMoment : {false, true}) {
        for (const auto& [name, commit] : reviewedRoads()) {
            SCOPED_TRACE(std::string(name) +
                         (atTheLastMoment ? ", right before the branch moves" : ", before"));
            GitSandbox sandbox;
            auto repository = sandbox.makeRepository("repo");
            sandbox.commitFile(repository.path, "feature.txt", "first\n", "Feature");
            writeFile(repository.path + "/feature.txt", "reviewed\n");
            // When HEAD is switched beforehand, `move` stays empty and this runner only passes the
            // commands through.
            auto runner = std::make_shared<AgentMovesAt>();
            runner->at = movesTheBranch;
            runner->before = true;
            GitClient client{runner, [] { return true; }};
            auto reviewed = client.uncommittedReview(repository.path, false).reviewed;
            ASSERT_EQ(reviewed.branch, "refs/heads/main");
            if (atTheLastMoment)
                runner->move = [&] { pointHeadAtSide(sandbox, repository.path); };
            else
                pointHeadAtSide(sandbox, repository.path);

            if (atTheLastMoment) {
                // The switch comes too late to be noticed, and the commit is expected to succeed:
                // it must go to main, the branch that was read, although HEAD now names side.
                commit(client, repository.path, reviewed);
                EXPECT_FALSE(runner->move) << "the branch was never moved";
                // Read through main, because HEAD points to side by now and would show the old
                // content.
                EXPECT_EQ(sandbox.git(repository.path, {"show", "main:feature.txt"}), "reviewed\n");
            } else {
                EXPECT_THROW(commit(client, repository.path, reviewed), GitClient::ReviewedFilesChanged);
                EXPECT_EQ(sandbox.head(repository.path, "refs/heads/main"), reviewed.head);
            }
            // Holds at both moments: side was created on the commit that was read and must never
            // receive the user's commit.
            EXPECT_EQ(sandbox.head(repository.path, "refs/heads/side"), reviewed.head);
        }
    }
}
