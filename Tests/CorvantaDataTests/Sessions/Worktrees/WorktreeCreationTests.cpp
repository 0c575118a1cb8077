#include "CorvantaData/Processes/OfflineError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Sessions/Worktrees/WorktreeCreation.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "TestSupport/ScratchGit.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;

// A clone of a bare remote inside the shared workspace's repositories folder.
struct CreationTest : ::testing::Test {
    testing::SessionFixture fixture;
    GitSandbox& sandbox = fixture.sandbox;
    std::string remote = sandbox.makeBareRemote("remote.git");
    Repository clone;
    std::vector<std::string> said;
    Date clock = Date::fromSeconds(1'800'000'000);
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    WorktreeCreation creation{fixture.git,
                              fixture.store,
                              fixture.paths,
                              defaults,
                              [this](const std::string& line) { said.push_back(line); },
                              [this] { return clock; }};

    CreationTest() {
        auto seed = sandbox.makeRepository("seed");
        sandbox.git(seed.path, {"remote", "add", "origin", remote});
        sandbox.git(seed.path, {"push", "-q", "origin", "main"});
        std::filesystem::create_directories(fixture.paths.sharedWorkspace + "/repositories");
        clone = sandbox.cloneRepository(remote, "shared/repositories/app");
        clone.name = "app";
        sandbox.record(clone.path); // as the user recorded it
    }

    std::string worktrees() const { return fixture.paths.sharedWorkspace + "/worktrees"; }
    bool fetched() const {
        for (const auto& words : fixture.recorded.runner->gitWords())
            if (!words.empty() && words.front() == "fetch")
                return true;
        return false;
    }
};

TEST_F(CreationTest, FirstWorktreeFetchesNamesItsFolderAfterTheBranchAndNarrates) {
    auto path = creation.createWorktreePath(clone, "feature/login", std::nullopt);

    EXPECT_EQ(path, worktrees() + "/app/feature-login");
    EXPECT_EQ(sandbox.git(path, {"branch", "--show-current"}), "feature/login\n");
    EXPECT_EQ(sandbox.head(path), sandbox.head(clone.path, "origin/main"));
    // No upstream is set up for the new branch.
    EXPECT_EQ(testing::runGit(path, {"rev-parse", "--abbrev-ref", "@{upstream}"}).status, 128);
    EXPECT_EQ(fixture.store.load().gitFetchedAt.at(clone.path), clock);
    EXPECT_EQ(said, (std::vector<std::string>{"Fetching repository remotes",
                                              "Running `git worktree add " + path + "`",
                                              "Worktree ready at `" + path + "`"}));
}

TEST_F(CreationTest, FetchesOnlyOnceTheLastFetchIsAnHourOld) {
    struct Case {
        std::optional<double> fetchedSecondsAgo;
        bool fetches;
    };
    for (auto [ago, fetches] : {Case{std::nullopt, true}, Case{3599, false}, Case{3600, true}}) {
        fixture.store.update([&](AppMetadata& record) {
            record.gitFetchedAt.erase(clone.path);
            if (ago)
                record.gitFetchedAt[clone.path] = clock.adding(-*ago);
        });
        fixture.recorded.runner->clear();
        creation.fetchIfStale(clone.path, std::nullopt, WorktreeCreation::staleFetchSeconds);
        EXPECT_EQ(fetched(), fetches) << ago.value_or(-1);
        EXPECT_EQ(fixture.store.load().gitFetchedAt.at(clone.path), fetches ? clock : clock.adding(-*ago));
    }
}

TEST_F(CreationTest, AFailedFetchRecordsNoTimeAndCreatesNothing) {
    WorktreeCreation offline = creation;
    offline.git = GitClient(fixture.recorded.runner, [] { return false; });
    EXPECT_THROW(offline.createWorktreePath(clone, "topic", std::nullopt), OfflineError);
    EXPECT_FALSE(fixture.store.load().gitFetchedAt.contains(clone.path));
    EXPECT_FALSE(std::filesystem::exists(worktrees() + "/app/topic"));
}

// A repository cloned by hand has an origin the host never recorded: nothing is fetched, the step says
// so with the reason and the place that records it, and no fetch time is kept, so the first launch after
// the record fetches. A repository without any remote has nothing to fetch and nothing to say.
TEST_F(CreationTest, AnUnrecordedOriginIsNotFetchedAndTheStepSaysWhy) {
    auto byHand = sandbox.cloneRepository(remote, "shared/repositories/by-hand");
    byHand.name = "by-hand";
    sandbox.commitFile(sandbox / "seed", "newer", "n", "Newer on the remote");
    sandbox.git(sandbox / "seed", {"push", "-q", "origin", "main"});
    auto local = sandbox.makeRepository("local");

    fixture.recorded.runner->clear();
    auto path = creation.createWorktreePath(byHand, "topic", std::nullopt);
    EXPECT_FALSE(fetched());
    EXPECT_EQ(sandbox.head(path), sandbox.head(byHand.path, "origin/main")) << "as last fetched";
    EXPECT_NE(sandbox.head(path), sandbox.head(remote, "main"));
    EXPECT_FALSE(fixture.store.load().gitFetchedAt.contains(byHand.path));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(),
              std::string(WorktreeCreation::notFetchedStep) + "Corvanta has no recorded origin for `" +
                  byHand.path +
                  "`, so the worktree starts from the branches as last fetched. \"Record "
                  "origin\u2026\" in the menu of the repository's header in the sidebar records it.");
    for (const auto& line : said)
        EXPECT_NE(line, "Fetching repository remotes");

    said.clear();
    auto alone = creation.createWorktreePath(local, "topic", std::nullopt);
    EXPECT_EQ(said, (std::vector<std::string>{"Running `git worktree add " + alone + "`",
                                              "Worktree ready at `" + alone + "`"}));
}

TEST_F(CreationTest, ABaseBranchStartsTheBranchOrRefusesWhenGone) {
    sandbox.git(clone.path, {"branch", "develop"});
    sandbox.commitFile(clone.path, "more", "m", "More");
    auto path = creation.createWorktreePath(clone, "on-develop", "develop");
    EXPECT_EQ(sandbox.head(path), sandbox.head(clone.path, "develop"));
    EXPECT_EQ(said.at(1), "Running `git worktree add " + path + "` on `develop`");

    said.clear();
    fixture.recorded.runner->clear();
    try {
        creation.createWorktreePath(clone, "on-gone", "gone");
        FAIL() << "created on a missing base";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "`gone` no longer exists; choose another base branch.");
    }
    EXPECT_FALSE(std::filesystem::exists(worktrees() + "/app/on-gone"));
    EXPECT_FALSE(sandbox.git(clone.path, {"branch", "--list", "on-gone"}).size());
    EXPECT_TRUE(said.empty());
}

TEST_F(CreationTest, AnExistingBranchFailsWithGitsCommandAndMessage) {
    sandbox.git(clone.path, {"branch", "taken"});
    try {
        creation.createWorktreePath(clone, "taken", std::nullopt);
        FAIL() << "git accepted an existing branch";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command,
                  "git worktree add --no-track -b taken " + worktrees() + "/app/taken origin/main");
        EXPECT_NE(error.result.standardError.find("already exists"), std::string::npos);
    }
}

TEST_F(CreationTest, AMovedDefaultBranchIsFollowedAndNarrated) {
    // The remote's default branch becomes trunk and main is deleted there.
    auto seed = sandbox / "seed";
    sandbox.commitFile(seed, "trunk-file", "t", "On trunk");
    sandbox.git(seed, {"push", "-q", "origin", "main:trunk"});
    sandbox.git(remote, {"symbolic-ref", "HEAD", "refs/heads/trunk"});
    sandbox.git(remote, {"branch", "-D", "main"});

    auto path = creation.createWorktreePath(clone, "after-move", std::nullopt);
    EXPECT_EQ(sandbox.head(path), sandbox.head(remote, "trunk"));
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Fetching repository remotes",
                        "`origin/main` is gone from origin; asking where its HEAD points now",
                        "The default branch moved from `main` to `trunk`",
                        "Running `git worktree add " + path + "`", "Worktree ready at `" + path + "`"}));
}

TEST_F(CreationTest, WithoutAnyDefaultTheBranchStartsAtHead) {
    auto lone = sandbox.makeRepository("lone");
    sandbox.git(lone.path, {"branch", "-m", "main", "trunk"});
    auto path = creation.createWorktreePath(lone, "x", std::nullopt);
    EXPECT_EQ(path, worktrees() + "/lone/x");
    EXPECT_EQ(sandbox.head(path), sandbox.head(lone.path));
    EXPECT_EQ(fixture.recorded.runner->gitWords().back(),
              (std::vector<std::string>{"worktree", "add", "--no-track", "-b", "x", path, "HEAD"}));
}

TEST_F(CreationTest, TheWorktreesSettingIsReadAtEveryUse) {
    defaults->set("worktreesDirectory", sandbox / "elsewhere");
    EXPECT_EQ(creation.worktreePath(clone, "a/b/c"), sandbox / "elsewhere" + "/app/a-b-c");
    defaults->set("worktreesDirectory", "");
    EXPECT_EQ(creation.worktreePath(clone, "a"), worktrees() + "/app/a");

    auto detached = creation.createDetachedWorktreePath(clone, "pr-7");
    EXPECT_EQ(detached, worktrees() + "/app/pr-7");
    EXPECT_EQ(sandbox.head(detached), sandbox.head(clone.path));
    EXPECT_TRUE(said.empty());
}

} // namespace
} // namespace corvanta
