#include "CorvantaDomain/Kit/FileIO.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Files others write are read whole within the bound, or not at all: never a link's target, never a
// wait on a FIFO, never a cut copy.
TEST(FileIO, ReadWithinReadsTheWholeFileWithinItsBoundOrNothing) {
    TemporaryDirectory folder;
    writeFile(folder / "ten", "0123456789");
    writeFile(folder / "empty", "");
    fs::create_symlink(folder / "ten", folder / "link");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directories(folder / "folder");
    const struct {
        std::string name;
        std::size_t limit;
        std::optional<std::string> expected;
    } cases[] = {
        {"ten", 10, "0123456789"},      {"ten", 9, std::nullopt},    {"empty", 0, ""},
        {"link", 100, std::nullopt},    {"fifo", 100, std::nullopt}, {"folder", 100, std::nullopt},
        {"missing", 100, std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(fileio::readWithin(folder / test.name, test.limit), test.expected)
            << test.name << " within " << test.limit;
}

} // namespace
