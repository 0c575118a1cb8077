/*
 * Checks which repositories a refresh pass reads with git and which rows' stacks become due, by
 * running chooseGitReads over a table of cases. Each case turns its ages into last-read dates,
 * passes them on with the selection, the watcher and battery flags, the reported changes and the
 * forced paths, and compares both returned sets exactly. A repository that is read without being
 * expected therefore fails a case just as a missed one does.
 */
#include "DashboardFeature/Model/GitReadChoice.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Two repositories, alpha (selected in most cases) with a worktree outside its folder, and beta.
const std::string alpha = "/w/repositories/alpha";
const std::string beta = "/w/repositories/beta";
const std::string alphaTopic = "/w/worktrees/alpha/topic";
const std::string betaFix = "/w/worktrees/beta/fix";

// Each repository has two rows, its own folder and a worktree elsewhere, so a changed path can
// lead to a repository through either.
std::vector<RepositoryGroup> groups() {
    auto row = [](const std::string& repository, const std::string& path) {
        WorktreeItem item;
        item.worktree = Worktree{"", repository, "b", path};
        return item;
    };
    return {RepositoryGroup{Repository{"alpha", alpha}, {row(alpha, alpha), row(alpha, alphaTopic)}},
            RepositoryGroup{Repository{"beta", beta}, {row(beta, beta), row(beta, betaFix)}}};
}

struct Case {
    const char* name;
    std::optional<std::string> selected;
    bool watching;
    bool onBattery;
    std::optional<double> alphaAge; // seconds since the last read; none: never read
    std::optional<double> betaAge;
    // Absolute paths, which may lie inside a row's folder, above it or beside it.
    std::set<std::string> changed;
    std::set<std::string> forced;
    // These are repository paths, while stacksDue holds the paths of single rows.
    std::set<std::string> expected;
    std::set<std::string> stacksDue;
};

// Ages are subtracted from this constant and not from the running clock, so 29 s and 30 s fall
// exactly on their side of a limit.
const Date now = Date::fromSeconds(1'700'000'000);

TEST(GitReadChoice, ChoosesByAgeSelectionBatteryWatcherChangesAndForces) {
    const std::set<std::string> alphaRows{alpha, alphaTopic};
    // Stacks fall due for a whole repository: a change under beta's .git, or forcing beta, lists
    // its checkout and its outside worktree together.
    const std::set<std::string> betaRows{beta, betaFix};
    // Cases come in pairs around a limit, and an age equal to the limit is due: on battery without
    // a watcher it is 5 x 30 = 150, so 149 s is left and 150 s is read. Changes match by text
    // prefix: /w/repositories/beta-old/x begins with /w/repositories/beta, so beta is read
    // although the path lies outside it.
    const Case cases[] = {
        // The selected repository without a watcher is read in every pass; the others every 30 s.
        {"selected, no watcher, just read", alpha, false, false, 0, 0, {}, {}, {alpha}, {}},
        {"other, no watcher, 29 s", alpha, false, false, 0, 29, {}, {}, {alpha}, {}},
        {"other, no watcher, 30 s", alpha, false, false, 0, 30, {}, {}, {alpha, beta}, {}},
        {"other, no watcher, battery 149 s", alpha, false, true, 0, 149, {}, {}, {alpha}, {}},
        {"other, no watcher, battery 150 s", alpha, false, true, 0, 150, {}, {}, {alpha, beta}, {}},
        // With the watcher, the selected one every 60 s and the others every 300 s; five times on battery.
        {"selected, watcher, 59 s", alpha, true, false, 59, 0, {}, {}, {}, {}},
        {"selected, watcher, 60 s", alpha, true, false, 60, 0, {}, {}, {alpha}, {}},
        {"selected, watcher, battery 299 s", alpha, true, true, 299, 0, {}, {}, {}, {}},
        {"selected, watcher, battery 300 s", alpha, true, true, 300, 0, {}, {}, {alpha}, {}},
        {"other, watcher, 299 s", alpha, true, false, 0, 299, {}, {}, {}, {}},
        {"other, watcher, 300 s", alpha, true, false, 0, 300, {}, {}, {beta}, {}},
        {"other, watcher, battery 1000 s", alpha, true, true, 0, 1000, {}, {}, {}, {}},
        {"other, watcher, battery 1500 s", alpha, true, true, 0, 1500, {}, {}, {beta}, {}},
        // With nothing selected every repository has the ages of the others.
        {"nothing selected, no watcher, 29 s", std::nullopt, false, false, 29, 29, {}, {}, {}, {}},
        {"nothing selected, watcher, 300 s", std::nullopt, true, false, 300, 10, {}, {}, {alpha}, {}},
        {"never read", alpha, true, false, 0, std::nullopt, {}, {}, {beta}, {}},
        // Changes reported by the watcher are read at once.
        {"change in the checkout", alpha, true, false, 0, 0, {beta + "/src"}, {}, {beta}, {}},
        {"change under .git makes stacks due",
         alpha,
         true,
         false,
         0,
         0,
         {beta + "/.git/refs"},
         {},
         {beta},
         betaRows},
        {"change inside an outside worktree", alpha, true, false, 0, 0, {betaFix + "/src"}, {}, {beta}, {}},
        {"change of the folder holding a worktree",
         alpha,
         true,
         false,
         0,
         0,
         {"/w/worktrees/beta"},
         {},
         {beta},
         {}},
        {"the workspace root holds every row",
         alpha,
         true,
         false,
         0,
         0,
         {"/w/worktrees"},
         {},
         {alpha, beta},
         {}},
        {"prefixes are plain text", alpha, true, false, 0, 0, {beta + "-old/x"}, {}, {beta}, {}},
        {"an unrelated change", alpha, true, false, 0, 0, {"/w/repositories/gamma/x"}, {}, {}, {}},
        // Forced repositories are read whatever their age, and their stacks become due.
        {"forced, just read", alpha, true, false, 0, 0, {}, {beta}, {beta}, betaRows},
        {"forced, no watcher", std::nullopt, false, false, 0, 0, {}, {alpha}, {alpha}, alphaRows},
        {"forced path no group has", alpha, true, false, 0, 0, {}, {"/elsewhere"}, {"/elsewhere"}, {}},
    };
    for (const auto& example : cases) {
        // A missing entry, not an old date, stands for never read. An age of 0 still makes an
        // entry, because the optional is tested for presence and not for its value.
        std::map<std::string, Date> readAt;
        if (example.alphaAge)
            readAt[alpha] = now.adding(-*example.alphaAge);
        if (example.betaAge)
            readAt[beta] = now.adding(-*example.betaAge);
        auto shown = groups();
        // The two path sets stand side by side with equal types, and so do the two flags, so
        // swapping either pair would still compile.
        auto choice = chooseGitReads(GitReadFacts{shown, example.forced, example.changed, example.watching,
                                                  example.onBattery, example.selected, readAt, now});
        // The loop goes on after a failed expectation, so the name is needed to tell which case it
        // was.
        EXPECT_EQ(choice.repositories, example.expected) << example.name;
        EXPECT_EQ(choice.stacksDue, example.stacksDue) << example.name;
    }
}

} // namespace
} // namespace corvanta
