/*
 * Checks that the quarantine mark, an extended attribute on real temporary files, is cleared from
 * an installed tool and its neighbours. Each test lays out marked and unmarked files, gives clear
 * an ordered list of folders and compares the paths it returns.
 */
#include "CorvantaData/Sessions/Launch/Quarantine.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/xattr.h>

namespace corvanta {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

const std::string mark = "user.corvanta-test.quarantine";

// Size 0 asks only for the length, so an empty mark counts too; a missing file gives -1 and reads
// as unmarked.
bool marked(const std::string& path) {
    return getxattr(path.c_str(), mark.c_str(), nullptr, 0) >= 0;
}

struct QuarantineTest : ::testing::Test {
    TemporaryDirectory folder;
    std::string first = folder / "bin-first";
    std::string second = folder / "bin-second";
    std::string package = folder / "package/bin";
    AttributeQuarantine quarantine{mark};

    void SetUp() override {
        for (const auto& path : {first, second, package})
            std::filesystem::create_directories(path);
        writeFile(folder / "probe", "");
        // The file system decides whether user attributes work, so a probe file finds out first.
        // Skipping in SetUp keeps the test body from running.
        if (setxattr((folder / "probe").c_str(), mark.c_str(), "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }

    std::string file(const std::string& path, bool withMark) {
        writeFile(path, "x");
        if (withMark)
            setxattr(path.c_str(), mark.c_str(), "0081;1", 6, 0);
        return path;
    }
};

// The missing folder is passed over, and the link in bin-first leads to the package folder, where
// the tool's marked neighbours, hidden ones included, are cleared with it. The paths come back
// sorted; plain is absent because it had no mark.
TEST_F(QuarantineTest, TheFirstFoldersLinkedInstallationLosesEveryMark) {
    file(package + "/claude", true);
    file(package + "/.hidden", true);
    file(package + "/a-helper", true);
    file(package + "/plain", false);
    std::filesystem::create_symlink(package + "/claude", first + "/claude");
    // The second folder's copy is never looked at.
    auto later = file(second + "/claude", true);

    auto cleared = quarantine.clear(AgentKind::claudeCode, {folder / "missing", first, second});
    EXPECT_EQ(cleared,
              (std::vector<std::string>{package + "/.hidden", package + "/a-helper", package + "/claude"}));
    for (const auto& path : cleared)
        EXPECT_FALSE(marked(path)) << path;
    EXPECT_TRUE(marked(later));
    EXPECT_EQ(Quarantine::sentence(cleared),
              "Cleared the download quarantine mark from `.hidden`, `a-helper`, `claude`");
}

TEST_F(QuarantineTest, NothingMarkedOrNoToolClearsNothing) {
    file(first + "/codex", false);
    EXPECT_TRUE(quarantine.clear(AgentKind::codexCLI, {first, second}).empty());
    EXPECT_TRUE(quarantine.clear(AgentKind::claudeCode, {first, second}).empty());
    // A link that leads nowhere is no tool.
    std::filesystem::create_symlink(folder / "gone", first + "/claude");
    // The dead link in bin-first does not end the search, so the copy in bin-second is the one
    // cleared.
    file(second + "/claude", true);
    EXPECT_EQ(quarantine.clear(AgentKind::claudeCode, {first, second}),
              std::vector<std::string>{second + "/claude"});
    EXPECT_EQ(Quarantine::sentence({}), std::nullopt);
    EXPECT_TRUE(NoQuarantine().clear(AgentKind::claudeCode, {second}).empty());
}

} // namespace
} // namespace corvanta
