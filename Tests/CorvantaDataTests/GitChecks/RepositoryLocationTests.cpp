// Git in the shared workspace reads the repository the configuration check read. The agent writes
// the files git takes the repository's place from (".git", "commondir") and can put links on the way,
// then point them elsewhere once the check has passed: a location that is or passes through a link is
// refused, and git is pointed at the folders the check found, so nothing changed after it counts.
// The workspace's git runs through a git server of the test's own account here; the same across two
// accounts is in Sandbox/SandboxGitProgramsTests.cpp.

#include "CorvantaData/GitChecks/GitFiles.h"
#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitSandbox/SandboxGitServer.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;
namespace fs = std::filesystem;

TEST(GitFilesLinks, TheFirstLinkOnTheWayAsTheKernelWalksIt) {
    testing::TemporaryDirectory folder;
    std::string root = folder.path().string();
    fs::create_directories(root + "/real/inner");
    fs::create_directory_symlink(root + "/real", root + "/link");
    struct Case {
        std::string path;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {root + "/real/inner", std::nullopt},
        {root + "/real/inner/missing/more", std::nullopt},
        {root + "/link", root + "/link"},
        {root + "/link/inner", root + "/link"},
        {root + "/real/../link/inner", root + "/link"},
        {root + "/real/./inner/../../link", root + "/link"},
        {root + "//real///inner/", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(gitfiles::firstLink(test.path), test.link) << test.path;
}

class RepositoryLocationTest : public ::testing::Test {
protected:
    testing::GitSandbox sandbox;
    std::string workspace = sandbox / "workspace";
    std::shared_ptr<SandboxGitServer> server;
    GitClient git{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    // The agent's filter: it notes each run and passes its input through.
    std::string program = sandbox / "filter";
    std::string ran = sandbox / "filter-ran";
    std::string repository;
    std::string worktree;
    // A copy of the repository's git folder whose settings name the agent's filter.
    std::string planted;

    void SetUp() override {
        RepositoryConfigCheck::shared().forget();
        fs::create_directories(workspace + "/repositories");
        server = std::make_shared<SandboxGitServer>(
            SandboxGitServer::Options{{CORVANTA_QUOLT_PATH, "git", "server", workspace}, workspace});
        git.sandbox = server;
        writeFile(program, "#!/bin/sh\necho \"$0\" >> '" + ran + "'\ncat\n");
        fs::permissions(program, fs::perms::owner_all);

        repository = workspace + "/repositories/app";
        fs::create_directories(repository);
        sandbox.git(repository, {"init", "-q", "-b", "main"});
        sandbox.configure(repository);
        sandbox.commitFile(repository, ".gitattributes", "* filter=agent diff=agent\n", "Attributes");
        sandbox.commitFile(repository, "a.txt", "a\n", "A");
        worktree = workspace + "/worktrees/app/session";
        git.createWorktree(Repository{"app", repository, std::nullopt}, "session", worktree, std::nullopt);
        planted = workspace + "/planted.git";
        fs::copy(repository + "/.git", planted, fs::copy_options::recursive);
        sandbox.git("/", {"config", "--file", planted + "/config", "filter.agent.clean", program});
        sandbox.git("/", {"config", "--file", planted + "/config", "filter.agent.smudge", program});
    }

    void TearDown() override { RepositoryConfigCheck::shared().forget(); }

    // A link at `path` to `target`, put in place at once as the agent would (a new link renamed over
    // the old one).
    static void pointLink(const std::string& path, const std::string& target) {
        auto fresh = path + ".new";
        fs::remove(fresh);
        fs::create_directory_symlink(target, fresh);
        fs::rename(fresh, path);
    }

    // The review's read of a folder with changes in it; the refusal's text when it is refused.
    std::optional<std::string> refusalOfRead(const std::string& folder) {
        writeFile(folder + "/a.txt", "changed\n");
        try {
            git.checked({"diff", "HEAD"}, folder);
            git.checked({"status", "--porcelain"}, folder);
            return std::nullopt;
        } catch (const RepositoryConfigCheck::Refused& refused) {
            return std::string(refused.what());
        }
    }

    bool filterRan() const { return fs::exists(ran) && !readFile(ran).empty(); }

    // The check's reads as the git client runs them in the workspace.
    RepositoryConfigCheck::Reader reader() const {
        return [server = server](const std::vector<std::string>& words, const std::string& folder,
                                 const RepositoryConfigCheck::Environment& environment,
                                 std::chrono::milliseconds limit) {
            return server->run(GitClient::sandboxCommand(words, false), folder, environment, {}, limit);
        };
    }
};

// Each place the agent can put a link on the way to the repository's settings, pointed at the real
// folder for the check and at the planted one after it: git never reads the planted settings, and
// the link is named in the refusal.
TEST_F(RepositoryLocationTest, ALinkSwappedAfterTheCheckChangesNothing) {
    struct Case {
        const char* name;
        // Where the review reads.
        std::function<std::string()> folder;
        // Puts the link in place, to the real repository; returns the link.
        std::function<std::string()> plant;
        // Points the link at the planted settings.
        std::function<void()> swap;
    };
    auto links = workspace + "/links";
    fs::create_directories(links);
    const std::string admin = "/worktrees/session";
    const std::vector<Case> cases{
        {"the worktree's .git file names its git folder through a link", [&] { return worktree; },
         [&] {
             pointLink(links + "/git", repository + "/.git");
             writeFile(worktree + "/.git", "gitdir: " + links + "/git" + admin + "\n");
             return links + "/git";
         },
         [&] { pointLink(links + "/git", planted); }},
        {"the worktree's commondir names the shared folder through a link", [&] { return worktree; },
         [&] {
             pointLink(links + "/common", repository + "/.git");
             writeFile(repository + "/.git" + admin + "/commondir", links + "/common\n");
             return links + "/common";
         },
         [&] { pointLink(links + "/common", planted); }},
        {"the checkout's .git is a link", [&] { return repository; },
         [&] {
             fs::rename(repository + "/.git", workspace + "/app.git");
             pointLink(repository + "/.git", workspace + "/app.git");
             return repository + "/.git";
         },
         [&] { pointLink(repository + "/.git", planted); }},
        {"a folder above the checkout is a link", [&] { return links + "/repositories/app"; },
         [&] {
             pointLink(links + "/repositories", workspace + "/repositories");
             return links + "/repositories";
         },
         [&] {
             fs::create_directories(workspace + "/elsewhere/app");
             fs::copy(planted, workspace + "/elsewhere/app/.git", fs::copy_options::recursive);
             fs::copy(repository + "/a.txt", workspace + "/elsewhere/app/a.txt");
             pointLink(links + "/repositories", workspace + "/elsewhere");
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto kept = [&] {
            std::map<std::string, std::string> files;
            for (const auto& file : {worktree + "/.git", repository + "/.git" + admin + "/commondir"})
                files[file] = readFile(file);
            return files;
        }();
        auto link = test.plant();
        auto first = refusalOfRead(test.folder());
        test.swap();
        auto next = refusalOfRead(test.folder());
        EXPECT_FALSE(filterRan()) << readFile(ran);
        ASSERT_TRUE(next) << "the read after the swap ran";
        EXPECT_NE(next->find(link + " is a link"), std::string::npos) << *next;
        EXPECT_TRUE(first) << "the read before the swap ran";

        // Put back as git made it.
        fs::remove_all(links);
        fs::create_directories(links);
        if (fs::is_symlink(repository + "/.git")) {
            fs::remove(repository + "/.git");
            fs::rename(workspace + "/app.git", repository + "/.git");
        }
        for (const auto& [file, text] : kept)
            writeFile(file, text);
        fs::remove_all(workspace + "/elsewhere");
        writeFile(ran, "");
        EXPECT_FALSE(refusalOfRead(worktree)) << "the repository as git made it";
    }
}

// Git is given the folders the check read: a ".git" file rewritten after the check (no link at all)
// does not move git, which reads the settings that were checked.
TEST_F(RepositoryLocationTest, GitIsPointedAtTheFoldersTheCheckRead) {
    auto location = RepositoryConfigCheck::shared().require(reader(), worktree);
    ASSERT_TRUE(location);
    EXPECT_EQ(location->gitDirectory, repository + "/.git/worktrees/session");
    EXPECT_EQ(location->commonDirectory, repository + "/.git");
    EXPECT_EQ(location->workTree, worktree);

    // The agent moves the worktree to the planted settings between the check and the run.
    writeFile(planted + "/worktrees/session/commondir", "../..\n");
    writeFile(worktree + "/.git", "gitdir: " + planted + "/worktrees/session\n");
    writeFile(worktree + "/a.txt", "changed\n");
    auto pointed = server->run(GitClient::sandboxCommand({"diff", "HEAD"}, true), worktree,
                               location->environment(), {}, std::chrono::seconds(30));
    EXPECT_EQ(pointed.status, 0) << pointed.standardError;
    EXPECT_NE(pointed.standardOutput.find("+changed"), std::string::npos) << pointed.standardOutput;
    EXPECT_FALSE(filterRan()) << readFile(ran);

    // Where git finds the repository by itself, it follows the rewritten file.
    server->run(GitClient::sandboxCommand({"diff", "HEAD"}, true), worktree, {}, {},
                std::chrono::seconds(30));
    EXPECT_TRUE(filterRan()) << "the stand-in for the agent's move did not work";
}

// A folder inside a working tree is the repository of the top above it; one in no repository is in
// none, and git there finds none.
TEST_F(RepositoryLocationTest, SubfoldersTakeTheirTopAndOtherFoldersNone) {
    fs::create_directories(worktree + "/sub/deeper");
    auto location = RepositoryConfigCheck::shared().require(reader(), worktree + "/sub/deeper");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->workTree, worktree);
    EXPECT_EQ(git.checked({"rev-parse", "--show-prefix"}, worktree + "/sub/deeper"), "sub/deeper/\n");

    fs::create_directories(workspace + "/plain");
    EXPECT_EQ(RepositoryConfigCheck::shared().require(reader(), workspace + "/plain"), std::nullopt);
    // A repository's git folder itself has no working tree.
    location = RepositoryConfigCheck::shared().require(reader(), repository + "/.git");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->workTree, std::nullopt);
    EXPECT_EQ(git.checked({"rev-parse", "--is-inside-work-tree"}, repository + "/.git"), "false\n");
}

// A refusal says where git would run the agent's program: in the git that reads the repository for
// the user, not as the user outside the sandbox.
TEST_F(RepositoryLocationTest, ARefusalInTheWorkspaceSaysWhereTheProgramWouldRun) {
    sandbox.git(repository, {"config", "filter.agent.clean", program});
    auto refused = refusalOfRead(worktree);
    ASSERT_TRUE(refused);
    EXPECT_NE(
        refused->find("\"filter.agent.clean\" in " + repository +
                      "/.git/config names a program that git "
                      "would run while Corvanta reads the repository for you, where it could change what "
                      "Corvanta shows you and what your commits hold. Remove the setting from the "
                      "repository's configuration."),
        std::string::npos)
        << *refused;
    EXPECT_EQ(refused->find("as you"), std::string::npos) << *refused;
    EXPECT_FALSE(filterRan());
}

} // namespace
} // namespace corvanta
