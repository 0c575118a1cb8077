#include "CorvantaData/Agents/SharedFolder.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// A file of `size` bytes that takes no room on disk: what an agent can leave behind for free.
void makeSparse(const std::string& path, off_t size) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, size), 0);
    close(descriptor);
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::errc errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::system_error& error) {
        return static_cast<std::errc>(error.code().value());
    }
    return std::errc();
}

TEST(SharedFolderTest, ReadsStopAtTheLimit) {
    TemporaryDirectory folder;
    auto shared = SharedFolder::open(folder.string(), "corvanta");
    writeFile(folder / "corvanta/exact", "12345678");
    EXPECT_EQ(shared.read("exact", 8), "12345678");
    EXPECT_EQ(shared.read("exact", 100), "12345678");
    EXPECT_EQ(errorOf([&] { shared.read("exact", 7); }), std::errc::file_too_large);
    EXPECT_EQ(shared.read("missing", 8), std::nullopt);
    writeFile(folder / "corvanta/empty", "");
    EXPECT_EQ(shared.read("empty", 0), "");

    // A 1 GiB sparse file is refused without being read into memory.
    makeSparse(folder / "corvanta/huge", off_t(1) << 30);
    auto before = peakResidentKiB();
    try {
        shared.read("huge", 4u << 20);
        ADD_FAILURE() << "a 1 GiB file was read";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
        EXPECT_NE(std::string(error.what()).find(folder / "corvanta/huge"), std::string::npos)
            << error.what();
    }
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024);
}

// Names come from outside (session names, transcript identifiers): none of these may reach past
// the folder, for a read or a write.
TEST(SharedFolderTest, ANameIsOneEntryOfTheFolder) {
    TemporaryDirectory folder;
    auto shared = SharedFolder::open(folder.string(), "corvanta/prompts");
    writeFile(folder / "corvanta/secret", "private");
    const std::string names[] = {"", ".", "..", "../secret", "a/b", "/etc/passwd", std::string("x\0y", 3)};
    for (const auto& name : names) {
        EXPECT_EQ(errorOf([&] { shared.write(name, "planted", 0644); }), std::errc::invalid_argument) << name;
        EXPECT_EQ(errorOf([&] { shared.read(name, 1024); }), std::errc::invalid_argument) << name;
    }
    EXPECT_EQ(readFile(folder / "corvanta/secret"), "private");
    EXPECT_TRUE(fs::is_empty(folder / "corvanta/prompts"));
    EXPECT_FALSE(fs::exists(folder / "corvanta/prompts/a"));

    // Dots inside a name are ordinary.
    shared.write("..name.", "fine", 0644);
    EXPECT_EQ(shared.read("..name.", 16), "fine");
}

// Opening for a read makes nothing: what is missing gives none, and a link or a non-folder on the
// way is refused as it is when opening for a write.
TEST(SharedFolderTest, OpeningWhatExistsMakesNothing) {
    TemporaryDirectory folder;
    auto root = folder / "shared";
    EXPECT_FALSE(SharedFolder::openExisting(root, "corvanta/prompts"));
    EXPECT_FALSE(fs::exists(root));
    fs::create_directories(folder / "shared/corvanta");
    EXPECT_FALSE(SharedFolder::openExisting(root, "corvanta/prompts"));
    EXPECT_FALSE(fs::exists(folder / "shared/corvanta/prompts"));

    fs::create_directories(folder / "elsewhere/prompts");
    writeFile(folder / "elsewhere/prompts/file", "outside");
    fs::create_directory_symlink(folder / "elsewhere/prompts", folder / "shared/corvanta/prompts");
    EXPECT_EQ(errorOf([&] { SharedFolder::openExisting(root, "corvanta/prompts"); }),
              std::errc::not_a_directory);
    EXPECT_EQ(errorOf([&] { SharedFolder::openExisting(root, "corvanta/prompts/file"); }),
              std::errc::not_a_directory);
    EXPECT_EQ(errorOf([&] { SharedFolder::openExisting(root, "corvanta/../corvanta"); }),
              std::errc::invalid_argument);
    fs::remove(folder / "shared/corvanta/prompts");
    ASSERT_EQ(mkfifo((folder / "shared/corvanta/prompts").c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { SharedFolder::openExisting(root, "corvanta/prompts"); }),
              std::errc::not_a_directory);

    fs::remove(folder / "shared/corvanta/prompts");
    fs::create_directories(folder / "shared/corvanta/prompts");
    writeFile(folder / "shared/corvanta/prompts/file", "inside");
    auto opened = SharedFolder::openExisting(root, "corvanta/prompts");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path(), root + "/corvanta/prompts");
    EXPECT_EQ(opened->read("file", 16), "inside");
}

// Removal: a folder opened and checked once is where the removal happens, whatever is swapped
// afterwards, and a link met anywhere is never followed out of it.

// A workspace with "repositories/alpha", and a folder of the user's with a file the agent would like
// deleted, laid out as the workspace's is.
struct RemovalWorkspace {
    TemporaryDirectory folder;
    std::string workspace = folder / "workspace";
    std::string user = folder / "user";

    RemovalWorkspace() {
        fs::create_directories(workspace + "/repositories/alpha/src");
        writeFile(workspace + "/repositories/alpha/src/main.c", "int main;\n");
        fs::create_directories(user + "/alpha");
        writeFile(user + "/alpha/precious.txt", "mine\n");
        writeFile(user + "/precious.txt", "mine\n");
    }
    // Replaces the workspace's folder `relative` with a link to `target`, the folder moved aside.
    void swap(const std::string& relative, const std::string& target) const {
        fs::rename(workspace + "/" + relative, workspace + "/" + relative + "-moved");
        fs::create_directory_symlink(target, workspace + "/" + relative);
    }
    bool userFilesSurvive() const {
        return readFile(user + "/alpha/precious.txt") == "mine\n" &&
               readFile(user + "/precious.txt") == "mine\n";
    }
};

// The race: the folder holding the tree is opened and checked; then the agent swaps a folder above it
// for a link into the user's home. The removal happens in the folder that was opened.
TEST(SharedFolderRemovalTest, AFolderSwappedAfterItWasOpenedLeadsNowhere) {
    RemovalWorkspace rig;
    auto repositories = SharedFolder::openParent({rig.workspace}, rig.workspace + "/repositories/alpha");
    ASSERT_TRUE(repositories);
    rig.swap("repositories", rig.user);

    repositories->removeTree("alpha");

    EXPECT_TRUE(rig.userFilesSurvive());
    EXPECT_FALSE(fs::exists(rig.workspace + "/repositories-moved/alpha"));
}

// The same with the tree itself swapped for a link after its folder was opened: the link is refused
// and left, and nothing it leads to goes.
TEST(SharedFolderRemovalTest, ATreeSwappedForALinkIsRefused) {
    RemovalWorkspace rig;
    auto repositories = SharedFolder::openParent({rig.workspace}, rig.workspace + "/repositories/alpha");
    ASSERT_TRUE(repositories);
    rig.swap("repositories/alpha", rig.user + "/alpha");

    try {
        repositories->removeTree("alpha");
        ADD_FAILURE() << "a link was removed as a tree";
    } catch (const SharedFolder::LinkOnTheWay& error) {
        EXPECT_EQ(std::string(error.what()),
                  rig.workspace + "/repositories/alpha is a link; nothing is deleted through a link");
    }
    EXPECT_TRUE(rig.userFilesSurvive());
    EXPECT_TRUE(fs::is_symlink(rig.workspace + "/repositories/alpha"));
}

// Links on the way are refused by the walk, naming the folder that is one; below none of the roots
// is no place to walk to.
TEST(SharedFolderRemovalTest, TheWayToTheTreeFollowsNoLink) {
    RemovalWorkspace rig;
    rig.swap("repositories", rig.user);
    try {
        SharedFolder::openParent({rig.workspace}, rig.workspace + "/repositories/alpha");
        ADD_FAILURE() << "a link on the way was followed";
    } catch (const SharedFolder::LinkOnTheWay& error) {
        EXPECT_EQ(std::string(error.what()), rig.workspace +
                                                 "/repositories is a link or not a folder; nothing is "
                                                 "deleted through a link");
    }
    try {
        SharedFolder::openParent({rig.workspace}, rig.user + "/alpha");
        ADD_FAILURE() << "a path outside was walked to";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
    }
    EXPECT_EQ(SharedFolder::openParent({rig.workspace}, rig.workspace + "/missing/alpha"), std::nullopt);
}

// Inside the tree, every kind of entry goes by its name: a link to a folder or a file, a FIFO, a
// dangling link, a read-only folder; what the links name stays.
TEST(SharedFolderRemovalTest, LinksInsideTheTreeAreRemovedThemselves) {
    RemovalWorkspace rig;
    auto tree = rig.workspace + "/repositories/alpha";
    fs::create_directory_symlink(rig.user, tree + "/home");
    fs::create_directory_symlink(rig.user + "/alpha", tree + "/src/nested-home");
    fs::create_symlink(rig.user + "/precious.txt", tree + "/src/precious.txt");
    fs::create_symlink(rig.user + "/gone", tree + "/dangling");
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0600), 0);
    fs::create_directories(tree + "/locked/inner");
    writeFile(tree + "/locked/inner/file", "x");
    fs::permissions(tree + "/locked", fs::perms::owner_read | fs::perms::owner_exec);

    auto repositories = SharedFolder::openParent({rig.workspace}, tree);
    ASSERT_TRUE(repositories);
    repositories->removeTree("alpha");

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(rig.userFilesSurvive());
    EXPECT_TRUE(fs::exists(rig.workspace + "/repositories"));
    // Nothing there is no failure.
    repositories->removeTree("alpha");
}

// A tree deeper than the walk holds descriptors for stops it with an error, not a silent half.
TEST(SharedFolderRemovalTest, ATooDeepTreeFailsWithoutFollowingAnything) {
    RemovalWorkspace rig;
    std::string deep = rig.workspace + "/repositories/alpha";
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    fs::create_directories(deep);
    auto repositories = SharedFolder::openParent({rig.workspace}, rig.workspace + "/repositories/alpha");
    ASSERT_TRUE(repositories);
    try {
        repositories->removeTree("alpha");
        ADD_FAILURE() << "no error";
    } catch (const SharedFolder::LinkOnTheWay&) {
        ADD_FAILURE() << "no link was met";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("deeper than"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(rig.userFilesSurvive());
}

} // namespace
