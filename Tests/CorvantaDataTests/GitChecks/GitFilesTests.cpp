#include "CorvantaData/GitChecks/GitFiles.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Agents write worktrees: their ".git" file and HEAD are read without blocking and within a bound.
TEST(GitFilesTest, SmallFilesAreReadWithinABoundAndWithoutBlocking) {
    TemporaryDirectory folder;
    std::string path = folder / "HEAD";
    writeFile(path, "ref: refs/heads/main\n");
    EXPECT_EQ(gitfiles::readText(path), "ref: refs/heads/main\n");

    std::string large = "ref: refs/heads/main\n" + std::string(64u << 10, '\n');
    writeFile(path, large);
    EXPECT_EQ(gitfiles::readText(path), std::nullopt);
    fs::resize_file(path, std::uintmax_t(1) << 30);
    EXPECT_EQ(gitfiles::readText(path), std::nullopt);

    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(gitfiles::readText(path), std::nullopt);
    EXPECT_EQ(gitfiles::readText(folder.string()), std::nullopt);
    EXPECT_EQ(gitfiles::readText(folder / "missing"), std::nullopt);

    // A worktree whose ".git" file is past the bound is read as a plain checkout.
    fs::create_directories(folder / "w");
    writeFile(folder / "w/.git", "gitdir: /r/.git/worktrees/w\n" + std::string(64u << 10, ' '));
    EXPECT_EQ(gitfiles::gitDirectory(folder / "w"), folder / "w/.git");
}

} // namespace
