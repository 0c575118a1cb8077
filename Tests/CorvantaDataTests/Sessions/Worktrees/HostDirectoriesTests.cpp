/*
 * Checks how a repository's host folders are kept in the metadata store, published as a text file
 * in the shared workspace and turned into rows with git facts. The object under test reads the
 * selected folder through a callback into the fixture, so a test changes the selection between
 * calls without building a new object. Stored lists are checked by loading the document again,
 * published ones by comparing the bytes of the file.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Sessions/Worktrees/HostDirectories.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::SessionFixture;

struct HostDirectoriesTest : ::testing::Test {
    SessionFixture fixture;
    std::optional<std::string> selected;
    HostDirectories hosts{fixture.store, fixture.paths, fixture.git, std::make_shared<HostFactsCache>(),
                          [this] { return selected; }};
    // The path is used as the key of the stored list; the tests create no repository there.
    Repository repository{"app", "/repos/app", std::nullopt};
};

TEST_F(HostDirectoriesTest, AddedFoldersStaySortedAndUniqueAndForgettingTheLastDropsTheKey) {
    const std::string a = fixture.sandbox / "me/a";
    const std::string b = fixture.sandbox / "me/b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // The later name is added first, so finding a before b shows that the list is sorted and not
    // kept in order of arrival.
    hosts.addHostDirectory(b, repository);
    hosts.addHostDirectory(a, repository);
    EXPECT_EQ(fixture.store.load().hostDirectories.at("/repos/app"), (std::vector<std::string>{a, b}));

    // A second add of a known folder writes nothing: the document stays byte for byte.
    auto before = readFile(fixture.paths.metadataFile);
    hosts.addHostDirectory(a, repository);
    EXPECT_EQ(readFile(fixture.paths.metadataFile), before);

    hosts.forgetHostDirectory(a, "/repos/app");
    // Neither the folder nor the repository was ever stored; forgetting them must pass without an
    // error and leave the other list alone.
    hosts.forgetHostDirectory("/home/me/unknown", "/repos/other");
    EXPECT_EQ(fixture.store.load().hostDirectories.at("/repos/app"), std::vector<std::string>{b});
    hosts.forgetHostDirectory(b, "/repos/app");
    EXPECT_FALSE(fixture.store.load().hostDirectories.contains("/repos/app"));
}

// The chosen folder may have been swapped for a link, or removed, before it is added.
TEST_F(HostDirectoriesTest, ALinkAFileOrAVanishedFolderIsNotListed) {
    const std::string real = fixture.sandbox / "real";
    std::filesystem::create_directories(real);
    const std::string link = fixture.sandbox / "link";
    std::filesystem::create_directory_symlink(real, link);
    const std::string file = fixture.sandbox / "file";
    testing::writeFile(file, "x");
    struct Case {
        std::string path;
        std::string reason;
    };
    // The link points at a real directory, so a check that followed links would accept it. Each
    // refusal must also give its own reason.
    for (const auto& [path, reason] :
         {Case{link, "it is a symbolic link"}, Case{file, "it is not a directory"},
          Case{fixture.sandbox / "gone", "it no longer exists"}}) {
        try {
            hosts.addHostDirectory(path, repository);
            ADD_FAILURE() << path << " was listed";
        } catch (const SessionServiceError& error) {
            EXPECT_NE(error.message().find(reason), std::string::npos) << error.message();
        }
    }
    // Refused folders must not leave an empty list behind under the repository's key.
    EXPECT_FALSE(fixture.store.load().hostDirectories.contains("/repos/app"));
}

TEST_F(HostDirectoriesTest, PublishedFileHoldsTheSortedPathsOnePerLine) {
    struct Case {
        std::vector<std::string> paths;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {{}, "\n"},
        {{"/home/me/b", "/home/me/a"}, "/home/me/a\n/home/me/b\n"},
        {{"/home/me/with space"}, "/home/me/with space\n"},
        // A name with a line end would add lines of its own to the file.
        {{"/home/me/a", "/home/me/evil\n/etc", "/home/me/cr\rx"}, "/home/me/a\n"},
    };
    for (const auto& c : cases) {
        // Each round writes over the file of the round before, so the bytes must be replaced and
        // not appended. An empty list still gives one line end, and a path with a line feed or
        // carriage return is left out whole while its neighbours stay.
        hosts.publishHostDirectories(c.paths);
        EXPECT_EQ(readFile(fixture.paths.sharedWorkspace + "/corvanta/host-directories"), c.bytes);
    }
}

// Agents write the shared workspace: a link planted for its "corvanta" folder or for the file sends
// the list nowhere else, and publishing still fails towards no one.
TEST_F(HostDirectoriesTest, PublishingFollowsNoPlantedLink) {
    auto elsewhere = fixture.sandbox / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, fixture.paths.sharedWorkspace + "/corvanta");
    // With the folder itself a link, the call must return without throwing and write nothing at
    // the link's target.
    hosts.publishHostDirectories({"/home/me/a"});
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // Removes the link only, not the directory it points to, so that a real folder can take its
    // place for the second half.
    std::filesystem::remove(fixture.paths.sharedWorkspace + "/corvanta");
    std::filesystem::create_directories(fixture.paths.sharedWorkspace + "/corvanta");
    testing::writeFile(elsewhere + "/host-file", "precious");
    std::filesystem::create_symlink(elsewhere + "/host-file", hosts.hostDirectoriesFile());
    hosts.publishHostDirectories({"/home/me/a"});
    EXPECT_EQ(readFile(elsewhere + "/host-file"), "precious");
    // The link at the file's own path is replaced by a regular file, which is why its old target
    // keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(hosts.hostDirectoriesFile()));
    EXPECT_EQ(readFile(hosts.hostDirectoriesFile()), "/home/me/a\n");
}

TEST_F(HostDirectoriesTest, OnlyTheSelectedFolderIsReadAndAVanishedOneLosesItsRowForGood) {
    auto checkout = fixture.sandbox.makeRepository("host-a");
    auto detached = fixture.sandbox.makeRepository("host-b");
    // Without a branch checked out, the row of this folder must show an empty branch name even
    // after it has been read.
    fixture.sandbox.git(detached.path, {"checkout", "-q", "--detach"});
    testing::writeFile(checkout.path + "/dirty", "x");
    auto gone = fixture.sandbox / "gone";
    std::filesystem::create_directories(gone);
    fixture.store.updatePersisting([&](AppMetadata& record) {
        record.hostDirectories[repository.path] = {checkout.path, detached.path, gone};
    });
    // Loaded once and passed to each call below, so this copy keeps listing the folder that is
    // removed later.
    auto metadata = fixture.store.load();

    // Nothing selected: rows from memory, no git at all.
    auto rows = hosts.hostItems(repository, metadata);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(fixture.recorded.runner->commands().empty());
    EXPECT_EQ(rows[0].worktree, (Worktree{"app", "/repos/app", "", checkout.path, true}));
    EXPECT_FALSE(rows[0].isDirty);

    selected = checkout.path;
    rows = hosts.hostItems(repository, metadata);
    // Selecting the folder makes its facts readable: the branch is main, and the untracked file
    // makes it dirty. It has no upstream, so there is no count of commits ahead.
    EXPECT_EQ(rows[0].worktree.branch, "main");
    EXPECT_TRUE(rows[0].isDirty);
    EXPECT_EQ(rows[0].aheadOfUpstream, std::nullopt);
    EXPECT_FALSE(rows[0].hasUnread);
    EXPECT_EQ(rows[0].lastActivityAt, 0);

    selected = detached.path;
    rows = hosts.hostItems(repository, metadata);
    EXPECT_EQ(rows[1].worktree.branch, "");
    // The first folder keeps what its selection read.
    EXPECT_EQ(rows[0].worktree.branch, "main");

    // Deleting the folder is followed by selecting it, and that read drops its row.
    std::filesystem::remove_all(gone);
    selected = gone;
    rows = hosts.hostItems(repository, metadata);
    ASSERT_EQ(rows.size(), 2u);
    selected = checkout.path;
    // The same metadata still names the vanished folder and it is no longer selected, so the row
    // stays away only because its loss was remembered.
    rows = hosts.hostItems(repository, metadata);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].worktree.path, detached.path);
}

} // namespace
} // namespace corvanta
