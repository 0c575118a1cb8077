/*
 * Checks how launch choices are merged into a text of key=value lines and how that text is
 * published for a workspace. The first test runs the merge alone over a table of old texts,
 * choices and expected results. The second publishes twice into a temporary workspace and reads
 * the file back, so its second call has to build on what the first one wrote.
 */
#include "CorvantaData/Sessions/SessionDefaults.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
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
    // The expected lines are in byte order as whole lines, not by key alone: "agent =y" precedes
    // "agent=claude" because a space (0x20) sorts below "=" (0x3D). Each line break character
    // becomes one space, so "\r\n" gives two. The text ends in a single newline, even when there
    // are no lines at all.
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
    // Only the agent is given here, so the repositories line in the result must come from the file
    // the first call left.
    publishSessionChoices(paths, {{"agent", "codex"}});
    auto path = folder / "shared/corvanta/session-defaults";
    EXPECT_EQ(fileio::read(path), "agent=codex\nrepositories=alpha beta\n");
    // The sandbox user reads it through the workspace's group; other accounts not at all.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

} // namespace
