/*
 * Holds the gitinput checks to hand-written names: the isValid functions answer true or false,
 * while requireRemoteName and requireRevision throw GitInputError for text they refuse. Branch,
 * revision, remote and path checks alike refuse a leading dash, because git would read such a word
 * as an option.
 */
#include "CorvantaData/Git/GitInput.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// HEAD is refused only as the whole name, so "x/HEAD" passes, while the ".lock" ending and the
// leading dot count in each part between slashes: "a.lock/b" and "a/.b" both fail.
TEST(GitInput, BranchNamesFollowGitsRules) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"main", true},
        {"feature/a-b_c.d", true},
        {"corvanta/fix-42", true},
        {"naïve", true},
        {"", false},
        {"-x", false},
        {"--orphan", false},
        {"HEAD", false},
        {"a..b", false},
        {"a b", false},
        {"a~1", false},
        {"a^", false},
        {"a:b", false},
        {"a?", false},
        {"a*", false},
        {"a[b", false},
        {"a\\b", false},
        {"a\tb", false},
        {"a@{1}", false},
        {"@", true},
        {"x/HEAD", true},
        {"a/", false},
        {"/a", false},
        {"a//b", false},
        {".a", false},
        {"a/.b", false},
        {"a.", false},
        {"a.lock", false},
        {"a.lock/b", false},
        {"a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gitinput::isValidBranchName(c.name), c.valid) << c.name;
}

TEST(GitInput, RevisionsRemotesAndPaths) {
    EXPECT_TRUE(gitinput::isValidRevision("origin/main"));
    // Revisions may hold "..", "~", "^" and braces, which branch names may not.
    EXPECT_TRUE(gitinput::isValidRevision("@{upstream}..HEAD"));
    EXPECT_TRUE(gitinput::isValidRevision("HEAD~1^{tree}"));
    EXPECT_FALSE(gitinput::isValidRevision("--all"));
    EXPECT_FALSE(gitinput::isValidRevision(""));
    EXPECT_TRUE(gitinput::isValidRemoteName("origin"));
    EXPECT_TRUE(gitinput::isValidRemoteName("fork-2"));
    EXPECT_FALSE(gitinput::isValidRemoteName("-u"));
    EXPECT_FALSE(gitinput::isValidRemoteName("a b"));
    EXPECT_FALSE(gitinput::isValidRemoteName("a..b"));
    EXPECT_TRUE(gitinput::isValidPath("/tmp/x"));
    EXPECT_FALSE(gitinput::isValidPath("-x"));
    EXPECT_THROW(gitinput::requireRemoteName("--upload-pack=x"), GitInputError);
    try {
        gitinput::requireRevision("--output=/tmp/x");
        // Reached only when nothing was thrown; without it a silent acceptance would pass.
        FAIL();
    } catch (const GitInputError& error) {
        EXPECT_EQ(std::string(error.what()), "\"--output=/tmp/x\" is not a valid git revision.");
    }
}

} // namespace
