// Starting a feedback loop through the session service on a real repository with a linked worktree,
// a real state document, a throw-away signing key and the sudo stand-in.

#include "CorvantaData/Feedback/FeedbackStart.h"
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"
#include "TestSupport/ThrowawaySigningKey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::LocalReviewRig;
using testing::readFile;
using testing::writeFile;

// Starts feedback loops and checks three things afterwards: the record saved in the state
// document, the state of the worktree, and the commit objects left in the repository. A test takes
// a record from `localRecord`, calls `startFeedbackLoop`, and reads the result back with `stored`.
// The signing warm-up creates a commit that no ref points to, so `worktreeState` must stay equal
// while `unreachableCommits` shows whether signing took place. Tests that look at recorded
// commands clear the recorder just before the start, so that setup doesn't count.
struct StartRig : LocalReviewRig {
    testing::ThrowawaySigningKey key;

    StartRig() {
        key.configure(repository);
        // Something staged, something changed and something untracked: all of it must stay.
        writeFile(worktree + "/staged.txt", "staged\n");
        fixture.sandbox.git(worktree, {"add", "--", "staged.txt"});
        writeFile(worktree + "/untracked.txt", "new\n");
    }

    PullRequestAutomation localRecord() const {
        return service.feedbackState(repository, worktree, std::nullopt);
    }
    // Loads the document again instead of trusting the record passed in. `at` throws when the key
    // is missing, so a start that saved nothing fails the test.
    PullRequestAutomation stored(const PullRequestAutomation& record) const {
        return fixture.store.load().pullRequestAutomation.at(PullRequestAutomation::key(record.url));
    }
    void store(const PullRequestAutomation& record) {
        fixture.store.updatePersisting([&](AppMetadata& metadata) {
            metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
        });
    }
    void requireSigning(bool on) { defaults->set("requireSignedCommits", UserDefaults::Value(on)); }

    // Everything the warm-up must leave alone in the worktree and its repository.
    std::string worktreeState() const {
        // A linked worktree keeps its index outside its own folder, so git is asked for the path.
        // The absolute form lets the test read it from any current directory.
        auto index =
            fixture.sandbox.git(worktree, {"rev-parse", "--path-format=absolute", "--git-path", "index"});
        // Drops the newline that ends git's output; with it the path would name no file.
        index.pop_back();
        // Refs are listed for the whole repository, so a stray branch or tag shows up too. The raw
        // index is included because it can change while the status output stays the same.
        return fixture.sandbox.git(worktree, {"for-each-ref"}) +
               fixture.sandbox.git(worktree, {"rev-parse", "HEAD"}) + readFile(index) +
               fixture.sandbox.git(worktree, {"status", "--porcelain"});
    }
    // The commits no ref, index or reflog reaches.
    std::vector<std::string> unreachableCommits() const {
        std::vector<std::string> found;
        // With `--no-reflogs`, a commit that only a reflog still names is listed as well, so one
        // that was made and then reset away is also found.
        auto listing = fixture.sandbox.git(repository, {"fsck", "--unreachable", "--no-reflogs"});
        // fsck also lists blobs and trees, which the prefix filters out. "unreachable commit " is
        // 19 characters long, so `substr(19)` leaves just the hash.
        for (const auto& line : GitClient::lines(listing))
            if (line.starts_with("unreachable commit "))
                found.push_back(line.substr(19));
        return found;
    }
};

TEST(FeedbackStartTests, TheWarmUpSignsOnceAndLeavesTheWorktreeAsItWas) {
    StartRig rig;
    const auto before = rig.worktreeState();
    const auto record = rig.localRecord();

    rig.service.startFeedbackLoop(record);

    EXPECT_EQ(rig.worktreeState(), before);
    const auto stored = rig.stored(record);
    EXPECT_TRUE(stored.isAutomatic);
    EXPECT_EQ(stored.pending, "Starting feedback loop");
    EXPECT_EQ(stored.lastResult, "Commit signer checked; the branch and uncommitted changes are unchanged");
    // What the signer made: one signed commit with HEAD's tree and parent, reached by nothing.
    const auto unreachable = rig.unreachableCommits();
    // An ASSERT, because the lines below index the first element and must not run on an empty
    // list.
    ASSERT_EQ(unreachable.size(), 1u);
    const auto made = rig.fixture.sandbox.git(rig.repository, {"cat-file", "-p", unreachable[0]});
    EXPECT_NE(made.find("gpgsig "), std::string::npos);
    // staged.txt is in the index but not in HEAD, so equal trees show that the trial commit was
    // made from HEAD and took in nothing staged.
    EXPECT_EQ(rig.fixture.sandbox.git(rig.repository, {"rev-parse", unreachable[0] + "^{tree}"}),
              rig.fixture.sandbox.git(rig.worktree, {"rev-parse", "HEAD^{tree}"}));
}

TEST(FeedbackStartTests, AFailingSignerIsReportedAndTheLoopStartsAnyway) {
    StartRig rig;
    // Replaces the signing key that the rig's constructor configured, so it has to come after the
    // rig is built.
    rig.fixture.sandbox.git(rig.repository,
                            {"config", "user.signingkey", "0000000000000000000000000000000000000000"});
    const auto before = rig.worktreeState();
    const auto record = rig.localRecord();

    rig.service.startFeedbackLoop(record);

    const auto stored = rig.stored(record);
    EXPECT_TRUE(stored.isAutomatic);
    EXPECT_TRUE(stored.isLoopRunning());
    // Only the fixed beginning is compared, up to the command that failed; the text after it comes
    // from the error.
    EXPECT_TRUE(stored.lastResult.starts_with(
        "Signing warm-up failed; autofix will still try signing when pushing. `git commit-tree -S "))
        << stored.lastResult;
    EXPECT_EQ(rig.worktreeState(), before);
    // Signing failed before a commit object was written, so nothing is left in the repository.
    EXPECT_TRUE(rig.unreachableCommits().empty());
}

TEST(FeedbackStartTests, TheWorktreesOwnSignerSettingIsNotTheOneThatRuns) {
    StartRig rig;
    // An agent plants a signing program in the repository's configuration.
    const auto planted = rig.fixture.sandbox / "planted-signer";
    const auto marker = rig.fixture.sandbox / "planted-ran";
    // The script leaves its marker and then hands over to the real gpg. Signing could still
    // succeed if it ran, so the marker is what gives it away.
    writeFile(planted, "#!/bin/sh\ntouch '" + marker + "'\nexec gpg \"$@\"\n");
    // Without the execute bit the program couldn't start, and a missing marker would prove
    // nothing.
    chmod(planted.c_str(), 0755);
    rig.fixture.sandbox.git(rig.repository, {"config", "gpg.program", planted});
    const auto record = rig.localRecord();

    rig.service.startFeedbackLoop(record);

    EXPECT_FALSE(std::filesystem::exists(marker));
    // The repository's own setting is refused before git starts, the outcome names it, and the loop
    // starts all the same.
    const auto stored = rig.stored(record);
    EXPECT_TRUE(stored.isAutomatic);
    EXPECT_TRUE(stored.lastResult.starts_with(std::string(FeedbackStart::warmUpFailedText) +
                                              "Refused to run git in " + rig.repository + ":"))
        << stored.lastResult;
    EXPECT_NE(stored.lastResult.find("\"gpg.program\""), std::string::npos) << stored.lastResult;
    EXPECT_TRUE(rig.unreachableCommits().empty());
}

TEST(FeedbackStartTests, WhenTheWarmUpIsSkipped) {
    struct Case {
        std::string name;
        std::function<void(StartRig&, PullRequestAutomation&)> arrange;
        // The whole last result, or its beginning when an error's text follows.
        std::string lastResult;
        // Whether git is run at all after the start. It separates a skip decided from settings or
        // the summary from one that needs git to look at the branch.
        bool runsGit;
    };
    const std::vector<Case> cases{
        {"signed commits not required",
         [](StartRig& rig, PullRequestAutomation&) { rig.requireSigning(false); }, "", false},
        {"worktree on the default branch",
         [](StartRig& rig, PullRequestAutomation&) {
             // origin's HEAD names the worktree's own branch.
             rig.fixture.sandbox.git(rig.repository, {"update-ref", "refs/remotes/origin/feature", "HEAD"});
             // origin/HEAD is where git records the remote's default branch. Pointing it at
             // origin/feature makes the worktree's own branch the default one, and no trial commit
             // is made for it.
             rig.fixture.sandbox.git(
                 rig.repository, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/feature"});
         },
         "", true},
        {"branch checked out in no worktree",
         [](StartRig& rig, PullRequestAutomation& record) {
             // The record's worktree is the repository's main checkout, which is no linked worktree.
             record = rig.service.feedbackState(rig.repository, rig.repository, std::nullopt);
         },
         "", true},
        {"pull request summary cannot be read",
         [](StartRig&, PullRequestAutomation& record) {
             // With a pull request number and URL the summary has to come from gh. That fails
             // before git is used, and the loop still starts with the failure as its last result.
             record = PullRequestAutomation(record.repositoryPath, 7, "https://github.com/acme/app/pull/7");
         },
         "Signing warm-up failed; autofix will still try signing when pushing. gh pr view", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartRig rig;
        auto record = rig.localRecord();
        c.arrange(rig, record);
        // Building the record and arranging the case can run git themselves. Clearing here leaves
        // only the commands of the start to be counted.
        rig.fixture.recorded.runner->clear();

        rig.service.startFeedbackLoop(record);

        const auto stored = rig.stored(record);
        EXPECT_TRUE(stored.isAutomatic);
        EXPECT_EQ(stored.pending, "Starting feedback loop");
        EXPECT_TRUE(stored.lastResult.starts_with(c.lastResult)) << stored.lastResult;
        // Each string starts with an empty one, so the check above passes for any text when "" is
        // expected. This one requires the result to be really empty in those cases.
        EXPECT_EQ(stored.lastResult.empty(), c.lastResult.empty());
        EXPECT_EQ(!rig.fixture.recorded.runner->gitWords().empty(), c.runsGit);
        EXPECT_TRUE(rig.unreachableCommits().empty());
    }
}

TEST(FeedbackStartTests, ALoopThatRunsOrCollectsIsLeftAlone) {
    struct Case {
        std::string name;
        std::function<void(PullRequestAutomation&)> arrange;
    };
    const std::vector<Case> cases{
        {"automatic", [](PullRequestAutomation& r) { r.isAutomatic = true; }},
        {"round under way",
         [](PullRequestAutomation& r) {
             // The attempt alone marks the round as under way; `isAutomatic` is not set by this
             // case.
             r.attempt = AutofixAttempt{};
             r.attempt->id = "A";
         }},
        {"collection pending",
         [](PullRequestAutomation& r) {
             r.collection = LocalFeedbackCollection{"C", "rev", "codex", true, std::nullopt, std::nullopt};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartRig rig;
        auto record = rig.localRecord();
        // Both fields get recognisable values first, so a start that reset the outcome or the
        // pending step would change the document.
        record.lastResult = "earlier outcome";
        record.pending = "earlier step";
        c.arrange(record);
        rig.store(record);
        // Read after the record is stored and compared as raw text below, so even a rewrite with
        // one different field is noticed.
        const auto document = readFile(rig.fixture.paths.metadataFile);
        rig.fixture.recorded.runner->clear();

        rig.service.startFeedbackLoop(record);

        EXPECT_EQ(readFile(rig.fixture.paths.metadataFile), document);
        // Looks at all recorded commands, not just git: the start has to return before it launches
        // anything.
        EXPECT_TRUE(rig.fixture.recorded.runner->commands().empty());
    }
}

} // namespace
} // namespace corvanta
