/*
 * Exercises the settings store that keeps its values in a JSON file: what survives a reopening,
 * which files count as empty, when observers are told, and where the standard file lies. The usual
 * pattern is to write through one store or straight to disk, then open a new FileUserDefaults on
 * the same path and read from that.
 */
#include "CorvantaData/Platform/FileUserDefaults.h"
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
        // Confined to its own block so that this store is gone before the file is examined and
        // read again.
        FileUserDefaults defaults(path);
        defaults.set("reviewScope#/Users/a/wt", "branch");
        defaults.set("pollIntervalSeconds", "15");
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask leaves just the permission bits: reading and writing for the owner, nothing for
    // others.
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

TEST(FileUserDefaults, DeeplyNestedFileStartsEmpty) {
    TemporaryDirectory folder;
    auto path = folder / "defaults.json";
    // Deep enough that a parser using the call stack for each level could run out of it, which
    // would end the test program rather than fail one check.
    const std::size_t depth = 500'000;
    std::string document =
        "{\"pollIntervalSeconds\":9,\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    corvanta::testing::writeFile(path, document);
    FileUserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains("deep"));
    // This key sits outside the nesting and is gone too, so the file is dropped as a whole and not
    // in part.
    EXPECT_FALSE(defaults.contains("pollIntervalSeconds"));

    // Within the limit the file reads as usual.
    corvanta::testing::writeFile(path, "{\"pollIntervalSeconds\":9,\"deep\":" + std::string(100, '[') +
                                           std::string(100, ']') + "}");
    FileUserDefaults shallow(path);
    EXPECT_TRUE(shallow.contains("deep"));
    EXPECT_EQ(shallow.integer("pollIntervalSeconds"), 9);
}

TEST(FileUserDefaults, ANullInTheFileIsNothingStored) {
    TemporaryDirectory folder;
    auto path = folder / "defaults.json";
    // The null counts as absent for its own key only. The rest of the file still loads.
    corvanta::testing::writeFile(path, R"({"requireSignedCommits":null,"pollIntervalSeconds":9})");
    FileUserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains("requireSignedCommits"));
    EXPECT_FALSE(defaults.object("requireSignedCommits").has_value());
    EXPECT_EQ(defaults.integer("pollIntervalSeconds"), 9);
}

} // namespace

namespace {

TEST(FileUserDefaults, KeysWithSlashesAndHashesSurviveAndObserversSeeChanges) {
    TemporaryDirectory folder;
    auto path = folder / "defaults.json";
    const std::string key = "stackSelection#/home/a/wt #2";
    std::vector<std::string> seen;
    {
        FileUserDefaults defaults(path);
        // The callback reads the store while it is being told, so the new value, or the removal,
        // has to be in place before observers run.
        auto observation = defaults.observe(key, [&](const std::string& changed) {
            seen.push_back(changed + "=" + defaults.string(changed).value_or("none"));
        });
        defaults.set(key, "feature/x");
        // Another key's change must not reach this observer, and it leaves no entry in the
        // expected list.
        defaults.set("other", 1);
        defaults.remove(key);
        defaults.set(key, "main");
        // Ends the observation, so the two sets after it are stored but not seen.
        observation.reset();
        defaults.set(key, "ignored");
        defaults.set(key, "main");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{key + "=feature/x", key + "=none", key + "=main"}));
    FileUserDefaults reread(path);
    EXPECT_EQ(reread.string(key), "main");
    EXPECT_EQ(reread.integer("other"), 1);
}

} // namespace

namespace {

TEST(FileUserDefaults, StandardPathFollowsTheConfigurationHome) {
    // Only an absolute XDG_CONFIG_HOME is used. Unset, empty and relative values lead to ".config"
    // under HOME.
    struct Case {
        const char* configHome;
        std::string path;
    } cases[] = {{"/cfg", "/cfg/Corvanta/defaults.json"},
                 {nullptr, "/h/.config/Corvanta/defaults.json"},
                 {"", "/h/.config/Corvanta/defaults.json"},
                 {"relative", "/h/.config/Corvanta/defaults.json"}};
    // Copied into a string before setenv runs, because a pointer from getenv may no longer hold
    // the old value afterwards.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/h", 1);
    for (const auto& c : cases) {
        if (c.configHome)
            setenv("XDG_CONFIG_HOME", c.configHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(FileUserDefaults::standardPath(), c.path) << (c.configHome ? c.configHome : "unset");
    }
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
