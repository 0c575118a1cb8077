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

} // namespace
