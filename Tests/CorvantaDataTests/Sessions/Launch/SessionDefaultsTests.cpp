/*
 * Checks how session choices are merged into the shared defaults file and how that file is
 * published. Merging works on text alone, from the old text and the new choices to sorted
 * key=value lines; publishing reads the old file, merges and writes the result under the shared
 * workspace. The last test puts links and oversized files in the way of that read and write.
 */
#include "CorvantaData/Sessions/Launch/SessionDefaults.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using Choice = SessionDefaults::Choice;

namespace {

TEST(SessionDefaultsTest, MergedBytes) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::vector<Choice> choices;
        std::string expected;
    };
    // Whole lines are sorted by their bytes, not by key: "agent =y" comes before "agent=claude"
    // because a space (0x20) is below = (0x3d). Each line break character becomes one space, so a
    // carriage return with a line feed leaves two. Blank lines go, and with no entries the text is
    // still a single line break.
    const std::vector<Case> cases{
        {"new value for a key",
         "agent=claude\nrepositories=alpha beta\n",
         {{"agent", "codex"}},
         "agent=codex\nrepositories=alpha beta\n"},
        {"no file",
         std::nullopt,
         {{"repository", "alpha"}, {"agent", "claude"}},
         "agent=claude\nrepository=alpha\n"},
        {"nothing published", "zeta=1\n\n\nalpha=2\n\n", {}, "alpha=2\nzeta=1\n"},
        {"nothing at all", std::nullopt, {}, "\n"},
        {"a line without =",
         "claude-models\nagent=x\n",
         {{"claude-models", "opus sonnet"}},
         "agent=x\nclaude-models=opus sonnet\n"},
        {"key up to the first =", "a=b=c\n", {{"a", "d"}}, "a=d\n"},
        {"character-code order",
         "b=1\nB=2\n",
         {{"\xc3\xa9", "3"}, {"a-model", ""}},
         "B=2\na-model=\nb=1\n\xc3\xa9=3\n"},
        {"line breaks in a value",
         "agent=claude\n",
         {{"repositories", "alpha\nbeta\r\ngamma"}},
         "agent=claude\nrepositories=alpha beta  gamma\n"},
        {"line breaks in a key",
         "agent=claude\nrepository=old\n",
         {{"reposi\ntory", "x"}, {"agent\r", "y"}},
         "agent =y\nagent=claude\nreposi tory=x\nrepository=old\n"},
        {"a line break in a value cannot forge a key",
         "agent=claude\n",
         {{"repository", "x\nagent=evil"}},
         "agent=claude\nrepository=x agent=evil\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionDefaults::mergedText(c.current, c.choices), c.expected) << c.name;
}

TEST(SessionDefaultsTest, PublishingWritesTheSharedFile) {
    TemporaryDirectory folder;
    auto paths = WorkspacePaths::make("ann", folder / "shared", folder / "home", folder / "state.json",
                                      folder / "app");
    publishSessionChoices(paths, {{"repositories", "alpha beta"}, {"agent", "claude"}});
    // This call names only agent, so repositories in the result shows that publishing merges with
    // the file.
    publishSessionChoices(paths, {{"agent", "codex"}});
    auto path = folder / "shared/corvanta/session-defaults";
    EXPECT_EQ(fileio::read(path), "agent=codex\nrepositories=alpha beta\n");
    // The sandbox user reads it through the workspace's group; other accounts not at all.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// Agents write the shared workspace: a link planted for its "corvanta" folder sends the choices
// nowhere else, and a file they left there is read within a bound or not at all.
TEST(SessionDefaultsTest, PublishingFollowsNoPlantedLinkAndReadsWithinABound) {
    TemporaryDirectory folder;
    auto paths = WorkspacePaths::make("ann", folder / "shared", folder / "home", folder / "state.json",
                                      folder / "app");
    auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(folder / "shared");
    std::filesystem::create_directory_symlink(elsewhere, folder / "shared/corvanta");
    publishSessionChoices(paths, {{"agent", "claude"}});
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // Removes the link itself, not the folder it leads to.
    std::filesystem::remove(folder / "shared/corvanta");
    std::filesystem::create_directories(folder / "shared/corvanta");
    auto path = SessionDefaults::filePath(paths);
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"at the bound",
         [&] {
             // "kept=" is 5 bytes and the line break 1, so the file is exactly byteLimit long and
             // is still read. The merged result is 12 bytes longer, so the bound holds for what is
             // read and not for what is written.
             corvanta::testing::writeFile(path,
                                          "kept=" + std::string(SessionDefaults::byteLimit - 6, 'x') + "\n");
         },
         "agent=codex\nkept=" + std::string(SessionDefaults::byteLimit - 6, 'x') + "\n"},
        {"past the bound",
         [&] {
             // This file is byteLimit + 6 bytes long and is dropped whole: no part of it is
             // merged.
             corvanta::testing::writeFile(path,
                                          "lost=" + std::string(SessionDefaults::byteLimit, 'x') + "\n");
         },
         "agent=codex\n"},
        {"1 GiB sparse",
         [&] {
             corvanta::testing::writeFile(path, "");
             // Growing the file this way gives it a size of 1073741824 bytes without writing them
             // one by one.
             std::filesystem::resize_file(path, std::uintmax_t(1) << 30);
         },
         "agent=codex\n"},
        {"a link to a host file",
         [&] {
             // The target holds a valid line, so secret=1 in the result would show that the link
             // was followed.
             corvanta::testing::writeFile(elsewhere + "/host-file", "secret=1\n");
             std::filesystem::create_symlink(elsewhere + "/host-file", path);
         },
         "agent=codex\n"},
    };
    for (const auto& c : cases) {
        // Clears what the case before left, since a link cannot be made where a file already
        // exists.
        std::filesystem::remove(path);
        c.plant();
        publishSessionChoices(paths, {{"agent", "codex"}});
        EXPECT_EQ(fileio::read(path), c.expected) << c.name;
    }
    // The target is unchanged while path reads otherwise, so publishing replaced the link and did
    // not write through it.
    EXPECT_EQ(fileio::read(elsewhere + "/host-file"), "secret=1\n");
}

} // namespace
