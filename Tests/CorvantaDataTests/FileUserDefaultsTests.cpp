/*
 * Checks with real files that settings survive into a second object over the same path, and that a
 * file that does not parse counts as holding no settings.
 */
#include "CorvantaData/FileUserDefaults.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;

namespace {

TEST(FileUserDefaults, PersistsPrivatelyAndReadsBack) {
    TemporaryDirectory folder;
    auto path = folder / "Corvanta/defaults.json";
    {
        // This object is gone before the file is examined, so the values read back below cannot
        // come from its memory.
        FileUserDefaults defaults(path);
        defaults.set("reviewScope#/Users/a/wt", "branch");
        defaults.set("pollIntervalSeconds", "15");
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    FileUserDefaults reread(path);
    EXPECT_EQ(reread.string("reviewScope#/Users/a/wt"), "branch");
    EXPECT_EQ(reread.integer("pollIntervalSeconds"), 15);
}

TEST(FileUserDefaults, UnreadableFileStartsEmpty) {
    TemporaryDirectory folder;
    auto path = folder / "defaults.json";
    corvanta::testing::writeFile(path, "[not an object");
    FileUserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains("anything"));
}

} // namespace
