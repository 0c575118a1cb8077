/*
 * Checks that a worktree counts as a placeholder exactly when its path holds "/.pending/", and
 * that the worktree, the item wrapping it and the static path test all agree.
 */
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(Worktree, APlaceholderIsAnyPathHoldingThePendingFolder) {
    struct Case {
        std::string path;
        bool isPlaceholder;
    };
    // Both slashes matter: ".pending/x" lacks the one before the folder and "/r/app/.pendingx/y"
    // the one right after its name, so both give false.
    const std::vector<Case> cases{
        {"/r/app/.pending/add_a_dark_mode-E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"/r/app/.pending/", true},
        {"/r/.pending/app/x", true}, // anywhere in the path
        {"/r/app", false},
        {"/r/app/.pending", false}, // the folder itself, without the slash after it
        {"/r/app/pending/x", false},
        {"/r/app/.pendingx/y", false},
        {".pending/x", false},
        {"", false},
    };
    for (const auto& test : cases) {
        Worktree worktree{"app", "/r/app", "b", test.path};
        EXPECT_EQ(worktree.isPlaceholder(), test.isPlaceholder) << test.path;
        EXPECT_EQ(WorktreeItem{worktree}.isPlaceholder(), test.isPlaceholder) << test.path;
        EXPECT_EQ(Worktree::isPlaceholderPath(test.path), test.isPlaceholder) << test.path;
    }
}

} // namespace
} // namespace corvanta
