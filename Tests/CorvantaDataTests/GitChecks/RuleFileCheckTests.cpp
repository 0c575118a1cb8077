#include "CorvantaData/GitChecks/RepositoryConfigCheck.h"
#include "CorvantaData/GitChecks/RuleFileCheck.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::testing;
namespace fs = std::filesystem;

namespace {

GitClient clientOnRealGit() {
    return GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; });
}

// Every rule file git opens by itself, in a repository's top folder or its git directory, refuses
// git when it is a named pipe (on which git would wait in open() for good) or anything else that is
// no regular file; the error names the file and nothing is started.
TEST(RuleFileCheck, ANamedPipeOrOtherNonFileAtARuleFileRefusesGit) {
    struct Case {
        std::string file;
        std::function<void(const std::string& path)> plant;
        std::string kind;
    };
    auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
    auto folder = [](const std::string& path) { fs::create_directories(path); };
    std::vector<Case> cases{
        {".gitignore", fifo, "a named pipe"},
        {".gitattributes", fifo, "a named pipe"},
        {".mailmap", fifo, "a named pipe"},
        {".git/info/exclude", fifo, "a named pipe"},
        {".git/info/attributes", fifo, "a named pipe"},
        {".git/info/sparse-checkout", fifo, "a named pipe"},
        // Git follows a link at info/exclude: what it leads to can become a pipe after the look.
        {".git/info/exclude", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
         "a symbolic link"},
        {".gitignore", [](const std::string& path) { fs::create_symlink("README", path); },
         "a symbolic link"},
        {".gitattributes", folder, "a folder"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.file + " as " + each.kind);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        fs::create_directories(repository.path + "/.git/info");
        fs::remove(repository.path + "/" + each.file);
        auto planted = repository.path + "/" + each.file;
        each.plant(planted);
        auto recorded = std::make_shared<RecordingRunner>();
        GitClient client(recorded, [] { return true; });

        try {
            client.checked({"status", "--porcelain"}, repository.path);
            FAIL() << "git ran";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_EQ(refused.file, planted);
            EXPECT_EQ(std::string(refused.what()),
                      "Refused to run git in " + repository.path + ": its rule file " + planted + " is " +
                          each.kind + ", not a regular file. Replace it with a regular file or remove it.");
        }
        // From a folder inside the worktree as well; queries answer empty instead of throwing.
        fs::create_directories(repository.path + "/sub");
        EXPECT_THROW(client.checked({"status"}, repository.path + "/sub"), RepositoryConfigCheck::Refused);
        EXPECT_FALSE(client.isDirty(repository.path));
        EXPECT_TRUE(recorded->gitWords().empty());
    }
}

TEST(RuleFileCheck, ALinkedWorktreeIsRefusedForTheCommonGitDirectorysPipe) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    auto client = clientOnRealGit();
    client.createWorktree(repository, "feature", sandbox / "feature", std::nullopt);
    ASSERT_FALSE(client.isDirty(sandbox / "feature"));
    fs::create_directories(repository.path + "/.git/info");
    fs::remove(repository.path + "/.git/info/exclude");
    auto exclude = repository.path + "/.git/info/exclude";
    ASSERT_EQ(mkfifo(exclude.c_str(), 0600), 0);

    auto found = rulefiles::firstBlocking(sandbox / "feature");
    EXPECT_EQ(found, (rulefiles::Blocking{exclude, "a named pipe"}));
    EXPECT_THROW(client.checked({"status", "--porcelain"}, sandbox / "feature"),
                 RepositoryConfigCheck::Refused);
}

TEST(RuleFileCheck, RegularRuleFilesAndFoldersOutsideRepositoriesPass) {
    GitSandbox sandbox;
    auto repository = sandbox.makeRepository("repo");
    for (const char* name : {".gitignore", ".gitattributes", ".mailmap"})
        writeFile(repository.path + "/" + name, "\n");
    fs::create_directories(repository.path + "/.git/info");
    writeFile(repository.path + "/.git/info/attributes", "\n");
    // Deeper down git does not follow a link at a rule file, nor read one at a name of its own.
    fs::create_directories(repository.path + "/sub/deeper");
    fs::create_symlink("/dev/null", repository.path + "/sub/.gitignore");
    writeFile(repository.path + "/sub/deeper/.gitattributes", "\n");
    ASSERT_EQ(mkfifo((repository.path + "/sub/.mailmap").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((repository.path + "/sub/deeper/notes").c_str(), 0600), 0);
    // Nothing inside a git directory is a rule file of the tree.
    fs::create_directories(repository.path + "/.git/sub");
    ASSERT_EQ(mkfifo((repository.path + "/.git/sub/.gitignore").c_str(), 0600), 0);

    EXPECT_EQ(rulefiles::firstBlocking(repository.path), std::nullopt);
    EXPECT_EQ(rulefiles::firstBlocking(sandbox / "."), std::nullopt);
    EXPECT_EQ(rulefiles::firstBlocking("/"), std::nullopt);
    auto client = clientOnRealGit();
    client.timeLimits.local = std::chrono::seconds(20);
    EXPECT_NO_THROW(client.checked({"status", "--porcelain"}, repository.path + "/sub"));
}

// Git reads ".gitignore" and ".gitattributes" in every folder it goes into: a named pipe there, at
// any depth, refuses git before it starts instead of holding it to its time limit at every run.
TEST(RuleFileCheck, ANamedPipeAtARuleFileDeeperDownRefusesGit) {
    struct Case {
        std::string file;
        std::string kind;
    };
    const std::vector<Case> cases{
        {"sub/.gitignore", "a named pipe"},
        {"a/b/c/.gitattributes", "a named pipe"},
        {"sub/.gitattributes", "a socket"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.file);
        GitSandbox sandbox;
        auto repository = sandbox.makeRepository("repo");
        auto planted = repository.path + "/" + each.file;
        fs::create_directories(fs::path(planted).parent_path());
        if (each.kind == "a named pipe") {
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        } else {
            int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(planted.size(), sizeof address.sun_path);
            std::copy(planted.begin(), planted.end(), address.sun_path);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            close(listener);
        }
        auto client = clientOnRealGit();
        client.timeLimits.local = std::chrono::seconds(20);

        EXPECT_EQ(rulefiles::firstBlocking(repository.path + "/a"),
                  (rulefiles::Blocking{planted, each.kind}));
        try {
            client.checked({"status", "--porcelain"}, repository.path);
            FAIL() << "git ran";
        } catch (const RepositoryConfigCheck::Refused& refused) {
            EXPECT_EQ(refused.file, planted);
            EXPECT_EQ(std::string(refused.what()),
                      "Refused to run git in " + repository.path + ": its rule file " + planted + " is " +
                          each.kind + ", not a regular file. Replace it with a regular file or remove it.");
        }
    }
}

// The folders below the top are read breadth first, up to the bound; links to folders are not
// followed.
TEST(RuleFileCheck, TheWalkBelowTheTopIsBoundedAndStaysInTheTree) {
    TemporaryDirectory folder;
    auto top = folder / "top";
    fs::create_directories(top + "/a/b/c/d");
    fs::create_directories(folder / "outside");
    ASSERT_EQ(mkfifo((folder / "outside/.gitignore").c_str(), 0600), 0);
    fs::create_symlink(folder / "outside", top + "/linked");
    auto deep = top + "/a/b/c/d/.gitignore";
    ASSERT_EQ(mkfifo(deep.c_str(), 0600), 0);
    const rulefiles::TreeReader reader{{".gitignore"}};

    EXPECT_EQ(rulefiles::firstSpecialBelow(top, reader), (rulefiles::Blocking{deep, "a named pipe"}));
    // "top", "a", "b", "c", "d": the fifth folder read is the one holding it.
    EXPECT_EQ(rulefiles::firstSpecialBelow(top, reader, 5), (rulefiles::Blocking{deep, "a named pipe"}));
    EXPECT_EQ(rulefiles::firstSpecialBelow(top, reader, 4), std::nullopt);
    EXPECT_EQ(rulefiles::firstSpecialBelow(top, {{".ignore"}}), std::nullopt);
    EXPECT_EQ(rulefiles::firstSpecialBelow(folder / "missing", reader), std::nullopt);
}

// A reader that reads through links and into repositories, as the file finder's search tool does, is
// looked at where it reads: a link at a rule file by what it leads to, ".git" folders, and each nested
// repository's exclude file and the "commondir" on the way. Git reads none of those.
TEST(RuleFileCheck, AReaderThroughLinksAndRepositoriesIsLookedAtWhereItReads) {
    struct Case {
        std::string name;
        std::function<void(const std::string& top, const std::string& outside)> plant;
        // Relative to the folder holding "top" and "outside"; empty when nothing is found.
        std::string found;
    };
    auto fifo = [](const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    };
    const std::vector<Case> cases{
        {"a link to a pipe",
         [&](const std::string& top, const std::string& outside) {
             fifo(outside + "/pipe");
             fs::create_directories(top + "/sub");
             fs::create_symlink(outside + "/pipe", top + "/sub/.ignore");
         },
         "top/sub/.ignore"},
        {"a nested repository's exclude file",
         [&](const std::string& top, const std::string&) { fifo(top + "/vendor/lib/.git/info/exclude"); },
         "top/vendor/lib/.git/info/exclude"},
        {"a rule file inside a nested repository's git folder",
         [&](const std::string& top, const std::string&) { fifo(top + "/lib/.git/hooks/.ignore"); },
         "top/lib/.git/hooks/.ignore"},
        {"the commondir a nested worktree's .git file leads to",
         [&](const std::string& top, const std::string& outside) {
             fifo(outside + "/commondir");
             fs::create_directories(top + "/linked");
             writeFile(top + "/linked/.git", "gitdir: " + outside + "\n");
         },
         "outside/commondir"},
        {"a rule file in the top's git folder",
         [&](const std::string& top, const std::string&) { fifo(top + "/.git/.ignore"); },
         "top/.git/.ignore"},
        {"a rule file deeper in the top's git folder",
         [&](const std::string& top, const std::string&) { fifo(top + "/.git/objects/.ignore"); },
         "top/.git/objects/.ignore"},
        {"a link to a regular file",
         [&](const std::string& top, const std::string& outside) {
             writeFile(outside + "/rules", "*.log\n");
             fs::create_symlink(outside + "/rules", top + "/.gitignore");
         },
         ""},
    };
    const rulefiles::TreeReader git{{".gitignore", ".ignore"}};
    const rulefiles::TreeReader tool{{".gitignore", ".ignore"}, true, true};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TemporaryDirectory folder;
        fs::create_directories(folder / "top/.git");
        fs::create_directories(folder / "outside");
        each.plant(folder / "top", folder / "outside");

        auto found = rulefiles::firstSpecialBelow(folder / "top", tool);
        if (each.found.empty())
            EXPECT_EQ(found, std::nullopt);
        else
            EXPECT_EQ(found, (rulefiles::Blocking{folder / each.found, "a named pipe"}));
        EXPECT_EQ(rulefiles::firstSpecialBelow(folder / "top", git), std::nullopt);
    }
}

} // namespace
