// Settings an agent can write into a repository's configuration that change what git prints: the
// application reads git's plain answer whatever they say.

#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::GitSandbox;
using testing::writeFile;

// Each test writes one setting into the sandbox repository's own configuration with git itself,
// then asks a GitClient that starts real git processes about the same worktree. The answer has to
// be what the repository would give without that setting.
struct PinnedOutputSettingsTests : ::testing::Test {
    GitSandbox sandbox;
    GitClient git{std::make_shared<FoundationProcessRunner>(), [] { return true; }};
    Repository repository = sandbox.makeRepository("repo");
};

TEST_F(PinnedOutputSettingsTests, ColourAlwaysLeavesTheReviewDiffReadable) {
    sandbox.git(repository.path, {"config", "color.ui", "always"});
    writeFile(repository.path + "/README", "hello\nchanged\n");

    auto diff = git.uncommittedDiff(repository.path, false, "HEAD");
    EXPECT_TRUE(diff.starts_with("diff --git a/README b/README")) << diff;
    EXPECT_EQ(diff.find('\x1b'), std::string::npos) << diff;
    EXPECT_NE(diff.find("\n+changed\n"), std::string::npos) << diff;
    // Of the two lines just written only the second, "changed", is new against HEAD, so the set
    // holds 2, counted from 1.
    EXPECT_EQ(git.changedLineNumbers(repository.path, "README"), LineNumberSet({2}));
}

TEST_F(PinnedOutputSettingsTests, HiddenUntrackedFilesStillMakeAWorktreeDirty) {
    sandbox.git(repository.path, {"config", "status.showUntrackedFiles", "no"});
    // The worktree has to start clean, or the later expectation would hold without the untracked
    // file being noticed.
    ASSERT_FALSE(git.isDirty(repository.path));

    writeFile(repository.path + "/new.txt", "new\n");
    EXPECT_TRUE(git.isDirty(repository.path));
}

TEST_F(PinnedOutputSettingsTests, UnquotedPathsLeaveNamesAsGitQuotesThem) {
    writeFile(repository.path + "/caf\u00e9.txt", "new\n");
    auto plain = git.uncommittedDiff(repository.path, false, "HEAD");
    // The accented letter is the UTF-8 bytes C3 A9, which git writes in octal as \303\251 inside
    // quotes. Asserting that form first fixes what the second diff is compared with.
    ASSERT_NE(plain.find("\"b/caf\\303\\251.txt\""), std::string::npos) << plain;

    sandbox.git(repository.path, {"config", "core.quotePath", "false"});
    EXPECT_EQ(git.uncommittedDiff(repository.path, false, "HEAD"), plain);
}

} // namespace
} // namespace corvanta
