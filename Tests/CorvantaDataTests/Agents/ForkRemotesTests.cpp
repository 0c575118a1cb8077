/*
 * Checks a cache of fork answers whose entries are valid for one modification date of the git
 * configuration. An answer is stored under worktree and branch together with that date, and a
 * lookup with another date gives the unasked answer, which is also what an unknown key gives. The
 * first test uses made-up dates; the second takes them from a real repository, where adding a
 * remote has to invalidate the stored answer.
 */
#include "CorvantaData/Agents/ForkRemotes.h"
#include "CorvantaData/Git/GitClient.h"
#include "TestSupport/ScratchGit.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::git;
using corvanta::testing::TemporaryDirectory;

namespace {

TEST(ForkRemotesTest, AnswersHoldForTheDateTheyWereStoredWith) {
    ForkRemotes cache;
    auto monday = Date::fromUtc(2026, 3, 9, 10), tuesday = Date::fromUtc(2026, 3, 10, 10);
    cache.store("/w/one", "feature", ForkAnswer::fork("ada", "ada"), monday);
    cache.store("/w/two", "feature", ForkAnswer::origin(), monday);
    cache.store("/w/unread", "main", ForkAnswer::origin(), std::nullopt);
    // Storing the unasked answer must look the same afterwards as storing nothing.
    cache.store("/w/never", "main", ForkAnswer::unasked(), monday);

    // A missing date is compared like any other value: it matches an entry stored without a date,
    // and misses one stored with Monday.
    struct Case {
        std::string worktree, branch;
        std::optional<Date> modified;
        ForkAnswer expected;
    } cases[] = {
        {"/w/one", "feature", monday, ForkAnswer::fork("ada", "ada")},
        {"/w/one", "feature", tuesday, ForkAnswer::unasked()},
        {"/w/one", "feature", std::nullopt, ForkAnswer::unasked()},
        {"/w/two", "feature", monday, ForkAnswer::origin()}, // same branch, another worktree
        {"/w/one", "main", monday, ForkAnswer::unasked()},
        {"/w/unread", "main", std::nullopt, ForkAnswer::origin()}, // an unreadable config keeps its answers
        {"/w/unread", "main", monday, ForkAnswer::unasked()},
        {"/w/never", "main", monday, ForkAnswer::unasked()},
        // The key joins path and branch with a tab: neither can pass for the other.
        {"/w/one\tfeature", "", monday, ForkAnswer::unasked()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache.answer(c.worktree, c.branch, c.modified), c.expected)
            << c.worktree << " " << c.branch;

    // A second store under the same key replaces the first, so the answer for Monday is gone even
    // though that date was valid before.
    cache.store("/w/one", "feature", ForkAnswer::origin(), tuesday);
    EXPECT_EQ(cache.answer("/w/one", "feature", tuesday), ForkAnswer::origin());
    EXPECT_EQ(cache.answer("/w/one", "feature", monday), ForkAnswer::unasked());
}

// The answer read for a repository stops holding when its git configuration changes.
TEST(ForkRemotesTest, ChangedGitConfigurationMisses) {
    TemporaryDirectory folder;
    std::string repository = folder / "app";
    git(folder.string(), {"init", "-q", "app"});
    // An old date on the configuration, so that the edit below surely gives a new one.
    timespec old[2] = {{946684800, 0}, {946684800, 0}};
    // The two entries set the access and the modification time. The path is absolute, so AT_FDCWD
    // plays no part.
    ASSERT_EQ(utimensat(AT_FDCWD, (repository + "/.git/config").c_str(), old, 0), 0);

    ForkRemotes cache;
    auto before = GitClient::configModified(repository);
    // Without a date on both sides the lookup below would still hit, as nothing equals nothing,
    // and the test would prove little.
    ASSERT_TRUE(before);
    cache.store(repository, "main", ForkAnswer::origin(), before);
    EXPECT_EQ(cache.answer(repository, "main", GitClient::configModified(repository)), ForkAnswer::origin());

    // This only writes the remote into .git/config, which renews its modification date; the
    // address is not contacted.
    git(repository, {"remote", "add", "fork", "https://github.com/ada/app.git"});
    auto after = GitClient::configModified(repository);
    EXPECT_NE(after, before);
    EXPECT_EQ(cache.answer(repository, "main", after), ForkAnswer::unasked());
}

} // namespace
