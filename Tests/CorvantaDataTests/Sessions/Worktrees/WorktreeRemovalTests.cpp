#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/GitHost/RepositoryMirror.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/TimeLimitError.h"
#include "CorvantaData/Sessions/Worktrees/WorktreeRemoval.h"
#include "CorvantaDataTests/Sessions/SandboxStandIn.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "TestSupport/Eventually.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using namespace corvanta::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A repository "alpha" in the workspace's repositories folder with a linked worktree "feature/login"
// in its worktrees folder; the sandbox-user removal runs its payload with sh as the current user.
struct RemovalRig {
    SessionFixture fixture;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::string repositories = fixture.paths.sharedWorkspace + "/repositories";
    std::string worktrees = fixture.paths.sharedWorkspace + "/worktrees";
    std::string checkout = repositories + "/alpha";
    std::string linked = worktrees + "/alpha/feature-login";
    std::string home = fixture.sandbox / "user-home";
    SandboxStandIn standIn;
    std::shared_ptr<RecordingRunner> sandboxRuns = std::make_shared<RecordingRunner>();
    std::vector<std::string> closeOut;
    std::vector<RepositoryGroup> groups;

    RemovalRig() {
        fs::create_directories(repositories);
        fs::create_directories(home);
        fs::create_directories(worktrees + "/alpha");
        fixture.sandbox.git(repositories, {"init", "-q", "-b", "main", "alpha"});
        fixture.sandbox.configure(checkout);
        fixture.sandbox.commitFile(checkout, "README", "hello\n", "Initial commit");
        fixture.sandbox.git(checkout, {"worktree", "add", "-q", "-b", "feature/login", linked});
    }

    WorktreeRemoval removal() {
        return WorktreeRemoval{fixture.git,
                               fixture.paths,
                               defaults,
                               SandboxRemoval{sandboxRuns, SandvaultLauncher{"ann"}},
                               home,
                               [this](const std::string& name, const std::string& path) {
                                   closeOut.push_back("resume id " + name + " " + path);
                               },
                               [this](const std::string& name) { closeOut.push_back("kill " + name); },
                               [this] { return groups; }};
    }

    Worktree mainCheckout() const { return Worktree{"alpha", checkout, "main", checkout}; }
    Worktree linkedWorktree() const { return Worktree{"alpha", checkout, "feature/login", linked}; }
    std::string backupFolder(const Worktree& worktree) const {
        return fs::path(ConversationBackup(fixture.paths).path(worktree, "jsonl")).parent_path().string();
    }
    void makeBackup(const Worktree& worktree) const {
        fs::create_directories(backupFolder(worktree));
        writeFile(backupFolder(worktree) + "/conversation.jsonl", "{}\n");
    }
    std::string friendlyLink() const {
        return fixture.paths.friendlyWorktreesDirectory() + "/alpha/feature-login";
    }
    bool branchExists(const std::string& branch) const {
        return fixture.git.branchExists(Repository{"alpha", checkout}, branch);
    }
};

void expectRefusal(const std::function<void()>& act, const std::string& command, const std::string& message) {
    try {
        act();
        ADD_FAILURE() << "not refused";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, command);
        EXPECT_EQ(error.result.status, 1);
        EXPECT_EQ(error.result.standardError, message);
    }
}

TEST(WorktreeRemovalTest, TheMainCheckoutIsRefusedAndKeepsItsBackup) {
    RemovalRig rig;
    rig.makeBackup(rig.mainCheckout());
    auto removal = rig.removal();
    expectRefusal([&] { removal.deleteWorktree(WorktreeItem{rig.mainCheckout()}); }, "delete " + rig.checkout,
                  "The main checkout cannot be deleted");
    EXPECT_TRUE(fs::exists(rig.backupFolder(rig.mainCheckout()) + "/conversation.jsonl"));
    EXPECT_TRUE(fs::exists(rig.checkout + "/README"));
    EXPECT_THAT(rig.closeOut, IsEmpty());
}

TEST(WorktreeRemovalTest, DeletingAWorktreeTakesItsBranchLinkAndBackup) {
    RemovalRig rig;
    rig.makeBackup(rig.linkedWorktree());
    writeFile(rig.linked + "/scratch.txt", "uncommitted");
    fs::create_directories(fs::path(rig.friendlyLink()).parent_path());
    fs::create_directory_symlink(rig.linked, rig.friendlyLink());
    auto removal = rig.removal();

    removal.deleteWorktree(WorktreeItem{rig.linkedWorktree()});

    EXPECT_FALSE(fs::exists(rig.linked));
    EXPECT_FALSE(rig.branchExists("feature/login"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.friendlyLink())));
    EXPECT_FALSE(fs::exists(rig.backupFolder(rig.linkedWorktree())));
    // Without a session the name is the one a Claude Code session there would have.
    EXPECT_THAT(rig.closeOut, ElementsAre("resume id corvanta--alpha--feature-login--claude " + rig.linked,
                                          "kill corvanta--alpha--feature-login--claude"));
    EXPECT_THAT(rig.sandboxRuns->commands(), IsEmpty());
}

TEST(WorktreeRemovalTest, AFolderDeletedByHandIsForgottenWithItsBranch) {
    RemovalRig rig;
    fs::remove_all(rig.linked);
    auto removal = rig.removal();
    WorktreeItem item{rig.linkedWorktree(),
                      AgentSession{"corvanta--alpha--feature-login--codex", AgentKind::codexCLI}};
    removal.deleteWorktree(item);
    EXPECT_FALSE(rig.branchExists("feature/login"));
    EXPECT_EQ(rig.fixture.sandbox.git(rig.checkout, {"worktree", "list", "--porcelain"}).find(rig.linked),
              std::string::npos);
    EXPECT_EQ(rig.closeOut.back(), "kill corvanta--alpha--feature-login--codex");
}

TEST(WorktreeRemovalTest, WhenGitCannotRemoveTheWorktreeTheSandboxUserDoes) {
    RemovalRig rig;
    // git refuses only the removal itself; everything else is the real git.
    auto real = std::make_shared<FoundationProcessRunner>();
    auto refusing = std::make_shared<ScriptedRunner>([&](const std::vector<std::string>& words) {
        if (words.size() > 1 && words[0] == "worktree" && words[1] == "remove")
            return ProcessResult{128, "", "fatal: cannot remove", false};
        auto command = GitClient::commandPrefix();
        command.insert(command.end(), words.begin(), words.end());
        return real->run(command, rig.checkout, {});
    });
    auto removal = rig.removal();
    removal.git = GitClient(refusing);

    removal.deleteWorktree(WorktreeItem{rig.linkedWorktree()});

    EXPECT_FALSE(fs::exists(rig.linked));
    EXPECT_FALSE(rig.branchExists("feature/login"));
    ASSERT_EQ(rig.sandboxRuns->commands().size(), 1u);
    auto words = rig.sandboxRuns->commands().front();
    EXPECT_EQ(words.front(), "sudo");
    EXPECT_THAT(words, ::testing::Contains("CORVANTA_SESSION=corvanta-delete"));
    EXPECT_EQ(words.back(), "rm -rf " + shellQuoted(rig.linked));
}

TEST(WorktreeRemovalTest, ASandboxRemovalThatLeavesThePathFails) {
    RemovalRig rig;
    // The removal reports success and removes nothing.
    rig.sandboxRuns = std::make_shared<RecordingRunner>(
        std::make_shared<ScriptedRunner>([](const std::vector<std::string>&) { return succeeded(""); }));
    auto removal = rig.removal();
    try {
        removal.removeAsSandboxUser(rig.linked);
        ADD_FAILURE() << "no error";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "rm -rf " + rig.linked);
        EXPECT_EQ(error.result.status, 0);
    }
    EXPECT_TRUE(fs::exists(rig.linked));
}

TEST(WorktreeRemovalTest, ASandboxRemovalThatNeverEndsIsStoppedAtItsTimeLimit) {
    RemovalRig rig;
    // The sandbox user's rm waits for ever on a named pipe nobody writes.
    auto pipe = rig.fixture.sandbox / "never-written";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto standInRm = rig.standIn.folder / "bin/rm";
    writeFile(standInRm, "#!/bin/sh\nexec cat '" + pipe + "'\n");
    chmod(standInRm.c_str(), 0755);
    rig.sandboxRuns = std::make_shared<RecordingRunner>(std::make_shared<FoundationProcessRunner>());
    auto removal = rig.removal();
    removal.removal.timeLimit = 300ms;

    try {
        removal.removeAsSandboxUser(rig.linked);
        ADD_FAILURE() << "the removal returned";
    } catch (const TimeLimitError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "rm -rf " + rig.linked + " did not finish within 300 milliseconds and was stopped.");
    }
    EXPECT_TRUE(fs::exists(rig.linked));
    auto waiters = [&] {
        return FoundationProcessRunner().run({"pgrep", "-f", pipe}, std::nullopt, {}).standardOutput;
    };
    EXPECT_TRUE(eventually([&] { return waiters().empty(); })) << waiters();
}

TEST(WorktreeRemovalTest, RemovalOutsideTheWorkspaceFoldersIsRefusedWithNothingRun) {
    RemovalRig rig;
    auto outside = rig.fixture.sandbox / "outside";
    fs::create_directories(outside + "/precious");
    fs::create_directory_symlink(outside, rig.worktrees + "/alpha/escape");
    fs::create_directories(rig.home + "/Documents");
    auto shared = rig.fixture.paths.sharedWorkspace;
    auto removal = rig.removal();

    struct Case {
        std::string path, reason;
    };
    const std::vector<Case> cases{
        {"/", "the path is not a plain absolute path"},
        {"relative/path", "the path is not a plain absolute path"},
        {rig.worktrees + "/alpha/../../..", "the path is not a plain absolute path"},
        {rig.linked + "/", "the path is not a plain absolute path"},
        {shared, "it holds a workspace folder"},
        {rig.worktrees, "it holds a workspace folder"},
        {rig.home, "a home folder lies there"},
        {rig.home + "/Documents", "the folder is guarded"},
        {rig.fixture.paths.sandboxHome, "a home folder lies there"},
        {"/etc", "the path is outside the workspace's folders"},
        {rig.worktrees + "/alpha/escape/precious", "the path is outside the workspace's folders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expectRefusal([&] { removal.removeAsSandboxUser(c.path); }, "rm -rf " + c.path,
                      "Not deleted: " + c.reason);
    }
    EXPECT_THAT(rig.sandboxRuns->commands(), IsEmpty());
    EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST(WorktreeRemovalTest, CleanUpRefusesADirtyOrUnmergedWorktree) {
    RemovalRig rig;
    rig.fixture.sandbox.commitFile(rig.linked, "feature.txt", "work\n", "Feature work");
    auto removal = rig.removal();
    WorktreeItem item{rig.linkedWorktree()};

    EXPECT_EQ(removal.cleanUpMergedWorktree(item, "main"), CleanupRefusal::unmerged);
    writeFile(rig.linked + "/untracked.txt", "x");
    // Dirty and unmerged: the dirty check comes first.
    EXPECT_EQ(removal.cleanUpMergedWorktree(item, "main"), CleanupRefusal::dirty);
    fs::remove(rig.linked + "/untracked.txt");
    rig.fixture.sandbox.git(rig.checkout, {"merge", "-q", "--ff-only", "feature/login"});
    EXPECT_TRUE(fs::exists(rig.linked));
    EXPECT_THAT(rig.closeOut, IsEmpty());

    rig.makeBackup(rig.linkedWorktree());
    EXPECT_EQ(removal.cleanUpMergedWorktree(item, "main"), std::nullopt);
    EXPECT_FALSE(fs::exists(rig.linked));
    EXPECT_FALSE(rig.branchExists("feature/login"));
    EXPECT_FALSE(fs::exists(rig.backupFolder(rig.linkedWorktree())));
    EXPECT_EQ(rig.closeOut.size(), 2u);
}

TEST(WorktreeRemovalTest, DeletingARepositoryNeedsTheOverviewsConsent) {
    RemovalRig rig;
    auto removal = rig.removal();
    Repository alpha{"alpha", rig.checkout};
    expectRefusal([&] { removal.deleteRepository(alpha); }, "delete " + rig.checkout,
                  "Not deleted: the repository is no longer listed");
    RepositoryGroup group{alpha};
    group.items = {WorktreeItem{rig.mainCheckout()}, WorktreeItem{rig.linkedWorktree()}};
    rig.groups = {group};
    expectRefusal([&] { removal.deleteRepository(alpha); }, "delete " + rig.checkout,
                  "Not deleted: 1 worktree still exists");
    EXPECT_TRUE(fs::exists(rig.checkout + "/README"));

    auto outside = rig.fixture.sandbox / "elsewhere";
    fs::create_directories(outside);
    rig.groups = {RepositoryGroup{Repository{"elsewhere", outside}}};
    expectRefusal(
        [&] {
            removal.deleteRepository(Repository{"elsewhere", outside});
        },
        "delete " + outside, "Not deleted: the path is outside the workspace's folders");
    EXPECT_TRUE(fs::exists(outside));
}

TEST(WorktreeRemovalTest, DeletingARepositoryTakesItsWorktreeFolderHomeLinksAndMirror) {
    RemovalRig rig;
    Repository alpha{"alpha", rig.checkout};
    WorktreeItem checkout{rig.mainCheckout()};
    checkout.aheadOfDefault = 0;
    checkout.behindDefault = 2;
    RepositoryGroup group{alpha};
    group.items = {checkout};
    rig.groups = {group};
    fs::create_directory_symlink(rig.checkout, rig.home + "/alpha-link");
    fs::create_directory_symlink(rig.checkout, rig.home + "/Documents");
    fs::create_directory_symlink(rig.checkout + "/", rig.home + "/with-slash");
    fs::create_directory_symlink(rig.repositories, rig.home + "/other");
    auto mirror = RepositoryMirror::record(rig.fixture.git, rig.checkout,
                                           rig.fixture.sandbox.makeBareRemote("alpha-origin.git"));
    auto removal = rig.removal();

    removal.deleteRepository(alpha);

    EXPECT_FALSE(fs::exists(rig.checkout));
    EXPECT_FALSE(fs::exists(mirror.path()));
    EXPECT_FALSE(fs::exists(rig.worktrees + "/alpha"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.home + "/alpha-link")));
    for (auto kept : {"Documents", "with-slash", "other"})
        EXPECT_TRUE(fs::is_symlink(rig.home + "/" + kept)) << kept;
    EXPECT_TRUE(fs::exists(rig.repositories));
}

// The agent swaps a folder on the way for a link into the user's files after the check, while the
// overview is read: each component of the paths a repository's deletion removes, and a link inside
// the tree. The user's files survive every time; a link on the way fails the deletion, with nothing
// run as the sandbox user, and a link inside the tree goes itself.
TEST(WorktreeRemovalTest, ALinkSwappedOnTheWayAfterTheCheckFailsTheDeletion) {
    struct Case {
        std::string component; // below the workspace; swapped for a link to the user's folder
        std::string failure;   // the message after the path, empty when the deletion succeeds
    };
    const std::string link = "; nothing is deleted through a link";
    const std::string worktreesKept = "The repository was deleted, but not its worktrees folder: ";
    const std::vector<Case> cases{
        {"repositories", "Not deleted: {}/repositories is a link or not a folder" + link},
        {"repositories/alpha", "Not deleted: {}/repositories/alpha is a link" + link},
        {"worktrees", worktreesKept + "{}/worktrees is a link or not a folder" + link},
        {"worktrees/alpha", worktreesKept + "{}/worktrees/alpha is a link" + link},
        {"worktrees/alpha/feature-login", ""},
        {"repositories/alpha/inside", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.component);
        RemovalRig rig;
        auto shared = rig.fixture.paths.sharedWorkspace;
        // The user's folder, laid out as the workspace's is at each level.
        auto user = rig.fixture.sandbox / "user-files";
        fs::create_directories(user + "/alpha/feature-login");
        for (auto file : {"/precious.txt", "/alpha/precious.txt", "/alpha/feature-login/precious.txt"})
            writeFile(user + file, "mine\n");
        Repository alpha{"alpha", rig.checkout};
        WorktreeItem checkout{rig.mainCheckout()};
        checkout.aheadOfDefault = 0;
        checkout.behindDefault = 0;
        RepositoryGroup group{alpha};
        group.items = {checkout};
        auto removal = rig.removal();
        removal.overview = [&] {
            auto path = shared + "/" + test.component;
            if (fs::exists(path))
                fs::rename(path, path + "-moved");
            fs::create_directory_symlink(user, path);
            return std::vector<RepositoryGroup>{group};
        };

        if (test.failure.empty()) {
            removal.deleteRepository(alpha);
            EXPECT_FALSE(fs::exists(fs::symlink_status(rig.checkout)));
            EXPECT_FALSE(fs::exists(fs::symlink_status(rig.worktrees + "/alpha")));
        } else {
            auto message = test.failure;
            message.replace(message.find("{}"), 2, shared);
            expectRefusal([&] { removal.deleteRepository(alpha); }, "delete " + rig.checkout, message);
            EXPECT_TRUE(fs::is_symlink(shared + "/" + test.component));
        }
        for (auto file : {"/precious.txt", "/alpha/precious.txt", "/alpha/feature-login/precious.txt"})
            EXPECT_EQ(readFile(user + file), "mine\n") << file;
        EXPECT_THAT(rig.sandboxRuns->commands(), IsEmpty());
    }
}

TEST(WorktreeRemovalTest, FriendlyLinksAreNamedAfterTheBranch) {
    RemovalRig rig;
    auto removal = rig.removal();
    Worktree worktree{"alpha", rig.checkout, "feature/login/fix", rig.linked};
    EXPECT_EQ(removal.friendlyLink(worktree),
              rig.fixture.paths.sharedWorkspace + "/corvanta/worktrees/alpha/feature-login-fix");
    removal.removeFriendlySymlink(worktree); // missing: nothing to do, no error

    // A planted link on the way leads the removal nowhere.
    auto outside = rig.fixture.sandbox / "outside";
    fs::create_directories(outside);
    writeFile(outside + "/feature-login-fix", "keep");
    fs::create_directories(rig.fixture.paths.friendlyWorktreesDirectory());
    fs::create_directory_symlink(outside, rig.fixture.paths.friendlyWorktreesDirectory() + "/alpha");
    removal.removeFriendlySymlink(worktree);
    EXPECT_TRUE(fs::exists(outside + "/feature-login-fix"));
}

} // namespace
