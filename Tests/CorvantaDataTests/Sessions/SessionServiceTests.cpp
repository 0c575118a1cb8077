/*
 * Tests the parts of the session service that need no running terminal server: the check on launch
 * folders, prompt files, the choice of runner, copies with their own reporter, settings, watchers
 * and resume identifiers. One fixture builds the service over a temporary shared workspace, an
 * in-memory settings store and a list that collects its progress lines. The tests change files or
 * settings underneath that service and look at what it answers or stores next.
 */
#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaDomain/Sessions/SessionName.h"
#include "TestSupport/Eventually.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

// A service over a fixture's shared workspace; nothing here reaches a terminal server.
struct ServiceTest : ::testing::Test {
    testing::SessionFixture fixture;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::vector<std::string> said;
    // Must stay the last member: make reads the fixture and the defaults, and the reporter it
    // builds writes to the list, so all three have to be constructed first.
    SessionService service = make({std::make_shared<CodexRunner>()});

    // Each service built here uses the same metadata store and defaults, so a test can swap in one
    // with other runners and keep its state. The reporter captures this, so neither the service
    // nor a copy that keeps this reporter may report after the fixture is gone.
    SessionService make(std::vector<std::shared_ptr<const AgentRunner>> runners) {
        auto processes = std::make_shared<FoundationProcessRunner>(fixture.sandbox / "output");
        QuoltClient quolt(processes, SandvaultLauncher{"ann"}, false);
        return SessionService(
            fixture.paths, fixture.git, quolt, GitHubClient(processes, [] { return true; }),
            TranscriptReader{}, EventSpool{fixture.paths.eventsDirectory()}, fixture.store,
            std::move(runners), processes, std::nullopt, FoundationModelClient{},
            [this](const std::string& line) { said.push_back("old: " + line); }, defaults);
    }
    std::string shared() const { return fixture.paths.sharedWorkspace; }
};

TEST_F(ServiceTest, OnlyFoldersInsideTheSharedWorkspaceRunAgents) {
    // Being inside is a question of folders, not of a text prefix: the workspace itself,
    // "-other/app" and "x" all begin with its path and are refused. Paths that climb out through
    // ".." are refused too, and so is "/./x", although it would lead to a folder inside.
    for (const auto& path :
         {shared(), shared() + "-other/app", shared() + "x", std::string("/tmp/app"), std::string(),
          shared() + "/../elsewhere", shared() + "/worktrees/../../x", shared() + "/./x"}) {
        // Caught by hand rather than with EXPECT_THROW, because the command, the result and the
        // full message are all checked.
        try {
            service.requireSandboxWorkspace(path);
            ADD_FAILURE() << "accepted " << path;
        } catch (const CommandError& error) {
            EXPECT_EQ(error.command, "launch in " + path);
            EXPECT_EQ(error.result,
                      (ProcessResult{1, "", "Only worktrees of " + shared() + " run agents", false}));
            EXPECT_STREQ(error.what(), ("`launch in " + path + "` failed (1): Only worktrees of " + shared() +
                                        " run agents")
                                           .c_str());
        }
    }
    // The test creates neither folder, so a path is accepted for where it lies and not because it
    // exists.
    EXPECT_NO_THROW(service.requireSandboxWorkspace(shared() + "/worktrees/app/topic"));
    EXPECT_NO_THROW(service.requireSandboxWorkspace(shared() + "/x"));
}

TEST_F(ServiceTest, ThePromptFileHoldsExactlyThePromptPrivatelyAndIsReplacedWhole) {
    auto name = std::string("corvanta--app--topic--claude");
    // The first prompt is longer than the second, so a write over the old file that did not
    // shorten it would leave a tail behind and fail the comparison below.
    auto first = service.writePrompt("A much longer first prompt\nwith two lines\n", name);
    EXPECT_EQ(first, shared() + "/corvanta/prompts/" + name + ".md");
    // Quotes, a backslash and multi-byte characters would show any escaping or re-encoding on the
    // way to the file.
    const std::string prompt = "Ünïcode — “quotes”, 'single' and \\ backslash";
    EXPECT_EQ(service.writePrompt(prompt, name), first);
    EXPECT_EQ(readFile(first), prompt);
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // No temporary file is left beside it.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(shared() + "/corvanta/prompts"))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{name + ".md"});

    // A link planted at the file is replaced, never written through.
    auto target = fixture.sandbox / "target";
    writeFile(target, "untouched");
    std::filesystem::remove(first);
    std::filesystem::create_symlink(target, first);
    service.writePrompt("new", name);
    EXPECT_EQ(readFile(target), "untouched");
    EXPECT_EQ(readFile(first), "new");
}

TEST_F(ServiceTest, APromptsFolderThatIsALinkIsRefused) {
    auto elsewhere = fixture.sandbox / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(shared() + "/corvanta");
    std::filesystem::create_directory_symlink(elsewhere, shared() + "/corvanta/prompts");
    EXPECT_THROW(service.writePrompt("p", "corvanta--a--b--claude"), std::system_error);
    // The exception alone is not enough: nothing may have been written through the link before the
    // refusal.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(ServiceTest, AgentKindsAndRunnersFollowTheSessionWord) {
    struct Case {
        std::string name;
        std::optional<AgentKind> kind;
    };
    // The kind comes from the word after the last "--". So "something-claude" has none, as its
    // hyphen is single, and "corvanta--app--claude--x" has none, as its last word is "x". The
    // corvanta prefix is not needed: "foreign--claude" still counts as Claude Code.
    for (const auto& c :
         {Case{SessionName::make("app", "topic", AgentKind::codexCLI), AgentKind::codexCLI},
          Case{SessionName::make("app", "topic", AgentKind::claudeCode), AgentKind::claudeCode},
          Case{"something-claude", std::nullopt}, Case{"corvanta--app--claude--x", std::nullopt},
          Case{"foreign--claude", AgentKind::claudeCode}})
        EXPECT_EQ(SessionService::agentKind(c.name), c.kind) << c.name;

    // Only Codex is configured: Claude Code still gets a runner of its own.
    EXPECT_EQ(service.runner(AgentKind::codexCLI)->kind(), AgentKind::codexCLI);
    EXPECT_EQ(service.runner(AgentKind::claudeCode)->kind(), AgentKind::claudeCode);
    // The configured runner itself must be returned, not a new one of the same kind.
    EXPECT_EQ(service.runner(AgentKind::codexCLI), service.runners.front());
}

TEST_F(ServiceTest, AReportingCopyNarratesApartAndSharesTheCaches) {
    std::vector<std::string> other;
    auto copy = service.reporting([&](const std::string& line) { other.push_back("new: " + line); });
    copy.progress("one");
    // The terminal client inside the copy has a reporter of its own, which must be redirected as
    // well, or its lines would go to the old listener.
    copy.quolt.progress("two");
    // Reported through the original after the copy was made, to show that the copy did not take
    // over its reporter.
    service.progress("three");
    EXPECT_EQ(other, (std::vector<std::string>{"new: one", "new: two"}));
    EXPECT_EQ(said, std::vector<std::string>{"old: three"});
    EXPECT_EQ(copy.lastPanes, service.lastPanes);
    EXPECT_EQ(copy.paneLoadCache, service.paneLoadCache);
    EXPECT_EQ(copy.overwriteTips, service.overwriteTips);
    EXPECT_EQ(copy.startedAt, service.startedAt);
    EXPECT_EQ(copy.launcher, SandvaultLauncher{"ann"});
}

TEST_F(ServiceTest, SettingsAreReadAtTheMomentOfUse) {
    EXPECT_EQ(service.selectedWorktreePath(), std::nullopt);
    // The same service object is asked again after each change, so a value kept from construction
    // would fail here.
    defaults->set(SessionService::selectedWorktreeKey, "/w/a");
    EXPECT_EQ(service.selectedWorktreePath(), "/w/a");

    std::filesystem::create_directories(shared() + "/repositories/app/.git");
    std::filesystem::create_directories(fixture.sandbox / "mine/other/.git");
    EXPECT_EQ(service.repositories(), (std::vector<Repository>{{"app", shared() + "/repositories/app"}}));
    // The setting replaces the default folder and does not add to it: app disappears from the list
    // and only other is found.
    defaults->set("repositoriesDirectory", fixture.sandbox / "mine");
    EXPECT_EQ(service.repositories(), (std::vector<Repository>{{"other", fixture.sandbox / "mine/other"}}));
    EXPECT_EQ(service.worktreesDirectory(), shared() + "/worktrees");
    defaults->set("worktreesDirectory", "/elsewhere");
    EXPECT_EQ(service.worktreesDirectory(), "/elsewhere");
}

TEST_F(ServiceTest, EachWorkspaceWatcherWatchesTheFoldersOfItsMoment) {
    // A started watcher counts every root as changed once it watches.
    auto roots = [](WorkspaceWatcher& watcher) {
        watcher.start();
        // Waits until the watcher is really watching, since consuming the paths earlier could
        // return an empty set.
        EXPECT_TRUE(testing::eventually([&] { return watcher.isWatching(); }));
        return watcher.consumeChangedPaths();
    };
    for (const auto& folder : {"repositories", "worktrees", "elsewhere"})
        std::filesystem::create_directories(shared() + "/" + folder);
    auto first = service.makeWorkspaceWatcher();
    // Changed between the two calls and before either watcher is started. The first must keep the
    // folders from when it was made, even though it starts after the change.
    defaults->set("worktreesDirectory", shared() + "/elsewhere");
    auto second = service.makeWorkspaceWatcher();
    EXPECT_EQ(roots(*first), (std::set<std::string>{shared() + "/repositories", shared() + "/worktrees"}));
    EXPECT_EQ(roots(*second), (std::set<std::string>{shared() + "/repositories", shared() + "/elsewhere"}));
}

TEST_F(ServiceTest, TheResumeIdentifierIsTheNewestTranscriptsName) {
    // Rebuilt with the Claude Code runner, still over the same store, so the record read below is
    // the one this service writes.
    service = make({std::make_shared<ClaudeCodeRunner>()});
    auto worktree = shared() + "/worktrees/app/topic";
    auto name = SessionName::make("app", "topic", AgentKind::claudeCode);
    auto folder = *ClaudeCodeRunner().transcriptDirectory(worktree, fixture.paths.sandboxHome);
    std::filesystem::create_directories(folder);
    writeFile(folder + "/older-id.jsonl", "{}\n");
    writeFile(folder + "/newer-id.jsonl", "{}\n");
    // Sets the access and modification times of one transcript far back. Both files are written
    // almost at once, so without this their times could be equal. The names are no help to a wrong
    // rule either: "older-id" sorts after "newer-id", so taking the last name would give the wrong
    // answer.
    struct utimbuf old {
        1'600'000'000, 1'600'000'000
    };
    utime((folder + "/older-id.jsonl").c_str(), &old);

    service.rememberResumeID(name, worktree);
    EXPECT_EQ(fixture.store.load().resumeIDs.at(name), "newer-id");
    // A name of no agent, or a worktree without transcripts, changes nothing.
    service.rememberResumeID("foreign", worktree);
    service.rememberResumeID(SessionName::make("app", "other", AgentKind::claudeCode), shared() + "/none");
    // Still the single entry from the first call, so neither of the two calls above added one.
    EXPECT_EQ(fixture.store.load().resumeIDs.size(), 1u);
}

} // namespace
} // namespace corvanta
