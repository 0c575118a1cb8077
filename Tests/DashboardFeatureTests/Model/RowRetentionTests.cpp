// Keeping the rows a reading lost, against real folders in a temporary folder.

#include "DashboardFeature/Model/DashboardModel.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::TemporaryDirectory;

// Builds the old and fresh repository groups as plain values and makes real folders for their rows
// on request, so each test can pass both to retainingLostRows and compare what comes back. SetUp
// makes the repository folder before a test adds rows beside it. What exists on disk at the moment
// of the call decides which lost rows stay, so folders must be put in their final state first. The
// repository path is initialised from folder, which must therefore stay declared before it.
struct Retention : ::testing::Test {
    TemporaryDirectory folder;
    std::string repository = folder / "app";

    void SetUp() override { std::filesystem::create_directories(repository); }

    // A row named `name`: a folder made under the temporary folder unless `onDisk` is false;
    // a name starting with "pending" is a launch placeholder (never on disk).
    std::string path(const std::string& name) const {
        // Placeholders lie inside the repository's .pending folder, while other rows sit directly
        // under the temporary folder, next to "app".
        if (name.starts_with("pending"))
            return repository + "/.pending/" + name;
        return folder / name;
    }
    WorktreeItem row(const std::string& name, bool onDisk = true) const {
        // A placeholder gets no folder even when onDisk keeps its default of true, so callers need
        // not pass false for it.
        if (onDisk && !name.starts_with("pending"))
            std::filesystem::create_directories(path(name));
        WorktreeItem item;
        item.worktree = Worktree{"app", repository, name, path(name)};
        return item;
    }
    // An empty `at` stands for the fixture's own repository. Two groups built without it share one
    // repository path, which is what lets an old and a fresh group merge.
    RepositoryGroup group(std::vector<WorktreeItem> items, std::string at = {}) const {
        auto where = at.empty() ? repository : at;
        return RepositoryGroup{Repository{"app", where}, std::move(items), std::string("main")};
    }
    std::vector<std::string> names(const RepositoryGroup& group) const {
        std::vector<std::string> found;
        // Compares by last path component, so a placeholder under .pending and a plain row both
        // read back as the short name used in the tables.
        for (const auto& item : group.items)
            found.push_back(std::filesystem::path(item.worktree.path).filename().string());
        return found;
    }
};

TEST_F(Retention, KeepsLostRowsAtTheirOldPlacesWhileTheirFoldersOrLaunchesLast) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> old; // row name, on disk
        std::vector<std::string> fresh;
        std::set<std::string> failed;
        std::vector<std::string> expected;
    };
    // Positions are indexes in the old list. In the second case b was at 1, so it goes in before x
    // and gives a, b, x, y. In the third, late was at 7 but only two fresh rows exist, so it lands
    // at the end. A fresh row that was not in the old list, such as new, ends the placeholders
    // except those listed as failed.
    const Case cases[] = {
        {"lost rows that exist come back in order",
         {{"a", true}, {"b", true}, {"c", true}, {"d", true}},
         {"a", "d"},
         {},
         {"a", "b", "c", "d"}},
        {"a kept row goes back to its old position",
         {{"a", true}, {"b", true}},
         {"a", "x", "y"},
         {},
         {"a", "b", "x", "y"}},
        {"a far position is the end",
         {{"p0", false},
          {"p1", false},
          {"p2", false},
          {"p3", false},
          {"p4", false},
          {"p5", false},
          {"p6", false},
          {"late", true}},
         {"n1", "n2"},
         {},
         {"n1", "n2", "late"}},
        {"a vanished folder is dropped", {{"a", true}, {"gone", false}}, {"a"}, {}, {"a"}},
        {"a placeholder stays while no row appears",
         {{"a", true}, {"pending-1", false}},
         {"a"},
         {},
         {"a", "pending-1"}},
        {"a new row ends the placeholders",
         {{"a", true}, {"pending-1", false}, {"pending-2", false}},
         {"a", "new"},
         {},
         {"a", "new"}},
        {"a failed placeholder outlives new rows",
         {{"a", true}, {"pending-1", false}, {"pending-2", false}},
         {"a", "new"},
         {"pending-2"},
         {"a", "new", "pending-2"}},
        {"rows the reading lists are the fresh ones", {{"a", true}, {"b", true}}, {"b", "a"}, {}, {"b", "a"}},
    };
    for (const auto& example : cases) {
        std::vector<WorktreeItem> old;
        // The cases share one temporary folder and nothing is removed between them, so a name
        // marked as not on disk must not be created by an earlier case.
        for (const auto& [name, onDisk] : example.old)
            old.push_back(row(name, onDisk));
        std::vector<WorktreeItem> fresh;
        for (const auto& name : example.fresh)
            fresh.push_back(row(name));
        std::set<std::string> failed;
        // The merge identifies failed launches by full path, so the short names are translated
        // first.
        for (const auto& name : example.failed)
            failed.insert(path(name));
        auto merged = DashboardModel::retainingLostRows({group(old)}, {group(fresh)}, failed);
        // Stops before merged[0] is read if the two groups did not become one.
        ASSERT_EQ(merged.size(), 1u) << example.name;
        EXPECT_EQ(names(merged[0]), example.expected) << example.name;
    }
}

TEST_F(Retention, KeptRowsAreTheOldValuesAndTheGroupTakesTheReadingsFacts) {
    auto kept = row("kept");
    // Values that row() does not set. They show that the old item itself comes back, not one
    // rebuilt from its path.
    kept.isDirty = true;
    kept.aheadOfDefault = 3;
    auto old = group({row("a"), kept});
    auto fresh = group({row("a")});
    fresh.defaultBranch = "trunk";
    fresh.repository.fullName = "owner/app";
    auto merged = DashboardModel::retainingLostRows({old}, {fresh}, {});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].items[1], kept);
    EXPECT_EQ(merged[0].defaultBranch, "trunk");
    EXPECT_EQ(merged[0].repository.fullName, "owner/app");
}

TEST_F(Retention, LostRepositoriesStayWholeWhileTheirFoldersExist) {
    // Of the repositories below, this one and the fixture's own have a folder; missing-repository
    // and new-repository are never made.
    std::filesystem::create_directories(folder / "kept-repository");
    auto first = group({row("a")});
    auto stays = group({row("b")}, folder / "kept-repository");
    // The folder of row c does exist, yet the group is dropped: the repository's folder decides,
    // not those of its rows.
    auto missing = group({row("c")}, folder / "missing-repository");
    // This repository has no folder either, but it comes from the reading, and the folder check
    // applies to lost groups.
    auto newcomer = group({row("n")}, folder / "new-repository");

    auto merged = DashboardModel::retainingLostRows({first, stays, missing}, {newcomer}, {});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], newcomer); // taken as it comes
    EXPECT_EQ(merged[1], first);    // the lost ones appended unchanged, in old order
    EXPECT_EQ(merged[2], stays);

    // A reading with no groups at all keeps every repository whose folder exists, in old order.
    auto empty = DashboardModel::retainingLostRows({first, missing, stays}, {}, {});
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0], first);
    EXPECT_EQ(empty[1], stays);
}

TEST_F(Retention, HostileFoldersNeverThrowAndCountOnlyWhenSomethingIsThere) {
    // Names agents could make: quotes, a line feed, bytes that are no UTF-8.
    std::vector<std::string> odd{"it's \"quoted\"", "line\nfeed", std::string("bad-\xff\xfe-bytes")};
    std::vector<WorktreeItem> old{row("a")};
    for (const auto& name : odd)
        old.push_back(row(name));
    // A folder replaced by a link to a folder still counts; a dangling link or a FIFO: only what is there.
    old.push_back(row("linked"));
    // row() has just made a real folder here, and a link cannot be created over an existing name.
    std::filesystem::remove_all(path("linked"));
    std::filesystem::create_directory_symlink(repository, path("linked"));
    old.push_back(row("dangling"));
    std::filesystem::remove_all(path("dangling"));
    std::filesystem::create_symlink(folder / "nowhere", path("dangling"));
    // No folder is made, because mkfifo fails when the name is already taken.
    old.push_back(row("fifo", false));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // A folder inside an unreadable one cannot be looked at: it counts as gone.
    std::filesystem::create_directories(folder / "locked/inner");
    // Built by hand, since row() would place the folder directly under the temporary one and not
    // inside locked.
    WorktreeItem locked;
    locked.worktree = Worktree{"app", repository, "inner", folder / "locked/inner"};
    old.push_back(locked);
    // Without search permission on the parent, looking up inner fails with a permission error
    // rather than "not found", a case where the throwing filesystem calls would raise an
    // exception.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::none);
    bool unreadable = access((folder / "locked/inner").c_str(), F_OK) != 0; // root reads anything

    std::vector<RepositoryGroup> merged;
    ASSERT_NO_THROW(merged = DashboardModel::retainingLostRows({group(old)}, {group({row("a")})}, {}));
    // Permissions come back before the checks, since nothing inside the folder can be listed or
    // removed without them.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
    std::vector<std::string> expected{"a"};
    expected.insert(expected.end(), odd.begin(), odd.end());
    expected.push_back("linked");
    expected.push_back("fifo");
    // Where permissions do not bind the user, inner is visible and stays last, as in the old list.
    if (!unreadable)
        expected.push_back("inner");
    EXPECT_EQ(names(merged[0]), expected);
}

} // namespace
} // namespace corvanta
