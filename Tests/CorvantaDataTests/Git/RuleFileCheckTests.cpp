#include "CorvantaData/Git/RepositoryConfigCheck.h"
#include "CorvantaData/Git/RuleFileCheck.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // Git opens only the top folder's rule files before it walks the tree; deeper ones are left to
    // the run's time limit.
    fs::create_directories(repository.path + "/sub");
    auto deeper = repository.path + "/sub/.gitignore";
    ASSERT_EQ(mkfifo(deeper.c_str(), 0600), 0);

    EXPECT_EQ(rulefiles::firstBlocking(repository.path), std::nullopt);
    EXPECT_EQ(rulefiles::firstBlocking(sandbox / "."), std::nullopt);
    EXPECT_EQ(rulefiles::firstBlocking("/"), std::nullopt);
}

} // namespace
