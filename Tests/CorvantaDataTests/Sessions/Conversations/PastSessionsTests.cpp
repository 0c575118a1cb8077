/*
 * Exercises PastSessions over a temporary home: listing the conversations of a worktree or a whole
 * repository, inferring worktree paths from transcript folders, reading entries and deleting
 * transcripts. Listing tests write transcripts with ordering numbers and compare the resulting
 * ids. Deletion tests plug in a sandbox removal with a recording runner, so they can tell a host
 * deletion, a sandbox deletion and a refusal apart. A deletion is checked against the path rules
 * first, then tried by the host, and handed to the sandbox user when the host cannot do it.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaDataTests/Sessions/SandboxStandIn.h"
#include "CorvantaDataTests/Sessions/TranscriptRig.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

AgentSession live(AgentKind agent) {
    // The name says worktree "x" while the test that uses it lists "feature-x", so what is left
    // out depends on the session's agent and not on this name.
    return AgentSession{
        "corvanta--alpha--x--" + std::string(agent == AgentKind::claudeCode ? "claude" : "codex"), agent};
}

// The sandbox-user removal through the launcher's words and the sudo stand-in, recording each run.
struct ShellRemoval {
    SandboxStandIn standIn;
    // Shared with the removal, so commands run through the copy assigned to `past.removal` still
    // show up here. It must be declared before `removal`, whose initializer uses it.
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    SandboxRemoval removal{runner, SandvaultLauncher{"ann"}};
};

TEST(PastSessionsTest, WorktreeTranscriptsLeaveOutTheLiveConversationOfItsAgent) {
    TranscriptRig rig;
    auto worktree = rig.worktrees + "/alpha/feature-x";
    rig.claude(worktree, "c-old", 100);
    rig.claude(worktree, "c-new", 300);
    rig.codex(worktree, "x-old", 200);
    rig.codex(worktree, "x-new", 400);
    // The newest Codex transcript overall, but of another worktree. It must neither be listed nor
    // be mistaken for the live conversation in place of x-new.
    rig.codex(rig.worktrees + "/alpha/other", "x-elsewhere", 500);
    auto past = rig.past();

    struct Case {
        std::optional<AgentSession> live;
        std::vector<std::string> ids;
    };
    // A live agent hides only its own newest transcript: Claude hides c-new (300) and keeps c-old
    // (100), Codex hides x-new (400) and keeps x-old (200). A session without a known agent hides
    // nothing. This list is grouped by agent and newest first within each group, so c-new (300)
    // precedes rollout-x-new (400).
    const std::vector<Case> cases{
        {std::nullopt, {"c-new", "c-old", "rollout-x-new", "rollout-x-old"}},
        {live(AgentKind::claudeCode), {"c-old", "rollout-x-new", "rollout-x-old"}},
        {live(AgentKind::codexCLI), {"c-new", "c-old", "rollout-x-old"}},
        {AgentSession{"foreign"}, {"c-new", "c-old", "rollout-x-new", "rollout-x-old"}},
    };
    for (const auto& c : cases)
        EXPECT_THAT(TranscriptRig::ids(past.sessionsInDirectories(worktree, c.live)),
                    ElementsAreArray(c.ids));

    // The row's list is one list, newest first, whatever the agent.
    Worktree row{"alpha", rig.fixture.sandbox / "alpha", "feature-x", worktree};
    // Here the groups are merged by time: 400, 200, 100. The live c-new (300) is gone.
    EXPECT_THAT(TranscriptRig::ids(past.pastSessions(row, live(AgentKind::claudeCode))),
                ElementsAre("rollout-x-new", "rollout-x-old", "c-old"));
}

TEST(PastSessionsTest, MainCheckoutListsTheConversationsOfVanishedWorktrees) {
    TranscriptRig rig;
    auto checkout = rig.fixture.sandbox / "alpha";
    auto gone = rig.worktrees + "/alpha/gone";
    auto kept = rig.worktrees + "/alpha/kept";
    auto otherRepository = rig.worktrees + "/beta/gone";
    // Only "kept" exists on disk. All three worktrees are recorded in the store below, so it is
    // the absent folder, not the record, that moves a conversation to the main checkout.
    fs::create_directories(kept);
    rig.claude(checkout, "main-1", 100);
    rig.claude(gone, "gone-1", 300);
    rig.codex(gone, "gone-2", 200);
    rig.claude(kept, "kept-1", 400);
    rig.claude(otherRepository, "beta-1", 500);
    rig.fixture.store.updatePersisting([&](AppMetadata& record) {
        record.sessionsByWorktree[gone] = "corvanta--alpha--gone--claude";
        record.sessionsByWorktree[kept] = "corvanta--alpha--kept--claude";
        record.sessionsByWorktree[otherRepository] = "corvanta--beta--gone--claude";
    });
    auto past = rig.past();

    // A row whose own path equals its repository's path is the main checkout. It gains 300 and 200
    // from "gone" beside its own 100, but not 500 from the other repository, though that worktree
    // is absent as well.
    EXPECT_THAT(
        TranscriptRig::ids(past.pastSessions(Worktree{"alpha", checkout, "main", checkout}, std::nullopt)),
        ElementsAre("gone-1", "rollout-gone-2", "main-1"));
    // A linked worktree never lists another's conversations.
    EXPECT_THAT(
        TranscriptRig::ids(past.pastSessions(Worktree{"alpha", checkout, "kept", kept}, std::nullopt)),
        ElementsAre("kept-1"));
}

TEST(PastSessionsTest, RepositorySessionsGatherEveryPathOnceAndNewestFirst) {
    TranscriptRig rig;
    auto repository = rig.fixture.sandbox.makeRepository("alpha");
    auto listed = rig.worktrees + "/alpha/a-b";
    // A real worktree, so git itself reports this path; the others are known only from the store
    // or from transcript folders.
    rig.fixture.sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "a-b", listed});
    // Encodes to the same transcript folder as the listed worktree: its conversations are listed once,
    // under the listed worktree.
    auto recordedTwin = rig.worktrees + "/alpha/a.b";
    auto recordedGone = rig.worktrees + "/alpha/recorded";
    // Neither known to git nor recorded in the store: only its transcripts reveal it.
    auto vanished = rig.worktrees + "/alpha/feature-x";
    rig.claude(repository.path, "main-1", 100);
    rig.claude(listed, "twin-1", 200);
    rig.claude(recordedGone, "recorded-1", 300);
    rig.claude(vanished, "vanished-1", 400);
    rig.codex(vanished, "vanished-2", 50);
    rig.claude(rig.worktrees + "/beta/feature-x", "beta-1", 500);
    rig.fixture.store.updatePersisting([&](AppMetadata& record) {
        record.sessionsByWorktree[recordedTwin] = "corvanta--alpha--a-b--claude";
        record.sessionsByWorktree[recordedGone] = "corvanta--alpha--recorded--claude";
    });
    auto past = rig.past();

    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : past.repositorySessions(repository))
        found.emplace_back(entry.session.id, entry.worktreePath);
    // The order follows 400, 300, 200, 100, 50 across paths and agents, which is why the two
    // "vanished" conversations stand at opposite ends. beta-1 (500) would lead the list if the
    // other repository leaked in.
    EXPECT_THAT(found, ElementsAre(std::pair{"vanished-1", vanished}, std::pair{"recorded-1", recordedGone},
                                   std::pair{"twin-1", listed}, std::pair{"main-1", repository.path},
                                   std::pair{"rollout-vanished-2", vanished}));
}

TEST(PastSessionsTest, ContainersAndTheWorktreesTheirTranscriptFoldersLeftBehind) {
    TranscriptRig rig;
    auto container = rig.worktrees + "/alpha";
    rig.claude(container + "/feature-x", "a", 100);
    rig.claude(container + "/fix", "b", 100);
    // Shares the text "alpha" with the container but is a different folder, so a plain prefix
    // match would wrongly include it.
    rig.claude(rig.worktrees + "/alphabet/other", "c", 100);
    auto past = rig.past();

    // Two paths in one container give it once. Paths outside the worktrees directory give nothing,
    // and neither does that directory itself, with or without a trailing slash.
    EXPECT_THAT(past.worktreeContainers({container + "/x", rig.worktrees + "/beta/y", container + "/z",
                                         "/elsewhere/alpha/x", rig.worktrees, rig.worktrees + "/"}),
                ElementsAre(container, rig.worktrees + "/beta"));
    EXPECT_THAT(past.transcriptWorktreePaths({container}),
                ElementsAre(container + "/feature-x", container + "/fix"));

    // Changed after `past` was built: the setting is read on each call, so the same two paths swap
    // between inside and outside.
    rig.defaults->set("worktreesDirectory", "/elsewhere");
    EXPECT_THAT(past.worktreeContainers({container + "/x"}), IsEmpty());
    EXPECT_THAT(past.worktreeContainers({"/elsewhere/alpha/x"}), ElementsAre("/elsewhere/alpha"));
}

TEST(PastSessionsTest, TranscriptEntriesReadTheFile) {
    TranscriptRig rig;
    auto path = rig.claude(rig.worktrees + "/alpha/x", "a", 100, "Add dark mode");
    auto past = rig.past();
    auto sessions = past.sessionsInDirectories(rig.worktrees + "/alpha/x", std::nullopt);
    // Needed before front(), which is undefined on an empty vector.
    ASSERT_EQ(sessions.size(), 1u);
    auto entries = past.transcriptEntries(sessions.front());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().text, "Add dark mode");
}

TEST(PastSessionsTest, DeletingAConversationTheHostMayRemoveRunsNothing) {
    TranscriptRig rig;
    ShellRemoval shell;
    auto past = rig.past();
    // Wired in although it should stay idle, so that a needless sandbox run would be recorded and
    // fail the test.
    past.removal = shell.removal;
    auto path = rig.claude(rig.worktrees + "/alpha/x", "a", 100);
    past.deleteConversation(TranscriptSession{"a", "a", path});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_THAT(shell.runner->commands(), IsEmpty());
}

TEST(PastSessionsTest, AFailingSandboxRemovalNamesTheCommandAndPath) {
    TranscriptRig rig;
    ShellRemoval shell;
    auto past = rig.past();
    past.removal = shell.removal;
    // A folder is nothing unlink or "rm -f" removes.
    auto path = rig.home + "/.codex/sessions/2026/stuck.jsonl";
    // The name and place satisfy the transcript rules, so the path is accepted. The host's removal
    // then fails on the folder, and the sandbox's turn comes.
    fs::create_directories(path);
    try {
        past.deleteConversation(TranscriptSession{"stuck", "stuck", path});
        FAIL() << "no error";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "rm -f " + path);
        EXPECT_EQ(error.result.status, 1);
    }
    ASSERT_EQ(shell.runner->commands().size(), 1u);
    auto words = shell.runner->commands().front();
    EXPECT_EQ(words.front(), "sudo");
    EXPECT_THAT(words, ::testing::Contains("CORVANTA_SESSION=corvanta-delete"));
    // The "sv-ann" part follows from the user name "ann" given to the launcher.
    EXPECT_THAT(words, ::testing::Contains("INITIAL_DIR=/home/Shared/sv-ann"));
    // The error shows the plain path for reading, whereas the word run by the shell must quote it,
    // or special characters in a path would change the command.
    EXPECT_EQ(words.back(), "rm -f " + shellQuoted(path));
}

TEST(PastSessionsTest, DeletingRefusesAnythingButATranscriptOfTheSandboxHome) {
    TranscriptRig rig;
    ShellRemoval shell;
    auto past = rig.past();
    past.removal = shell.removal;
    auto outside = rig.fixture.sandbox / "outside";
    fs::create_directories(outside);
    writeFile(outside + "/victim.jsonl", "keep");
    fs::create_directories(rig.home + "/.claude/projects");
    // A folder link inside the projects folder that leads out of it: the path looks right as text,
    // but its real parent is outside.
    fs::create_directory_symlink(outside, rig.home + "/.claude/projects/escape");
    auto projects = rig.home + "/.claude/projects";

    // Each path breaks a rule of its own: outside the home, out through a link, wrong extension, a
    // ".." step even though it lands back inside, relative, a sibling that merely begins with the
    // folder's name, an extension with no name before it, and a file above the sessions folder.
    for (const std::string& path :
         {outside + "/victim.jsonl", projects + "/escape/victim.jsonl", projects + "/x/notes.txt",
          projects + "/../projects/x/a.jsonl", std::string("relative/a.jsonl"), projects + ".jsonl",
          rig.home + "/.codex/sessions/.jsonl", rig.home + "/.codex/a.jsonl"}) {
        SCOPED_TRACE(path);
        try {
            past.deleteConversation(TranscriptSession{"v", "v", path});
            // Unlike FAIL, this does not leave the test, so the remaining paths are still tried.
            ADD_FAILURE() << "not refused";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.command, "rm -f " + path);
            EXPECT_EQ(error.result.standardError, "Not deleted: the file is not a conversation transcript");
        }
    }
    EXPECT_TRUE(fs::exists(outside + "/victim.jsonl"));
    // A refusal must come before both ways of deleting; the sandbox user is not asked either.
    EXPECT_THAT(shell.runner->commands(), IsEmpty());
}

// The agent makes its ".claude" folder a link to a folder of the user's: the transcript's path names
// a file there, and the check, which follows the link for the folders it compares with, agrees. The
// removal walks the home without following it and deletes nothing.
TEST(PastSessionsTest, DeletingFollowsNoLinkOfTheSandboxHome) {
    TranscriptRig rig;
    ShellRemoval shell;
    auto past = rig.past();
    past.removal = shell.removal;
    auto user = rig.fixture.sandbox / "user-claude";
    fs::create_directories(user + "/projects/x");
    writeFile(user + "/projects/x/a.jsonl", "mine");
    // Whatever stands at this path has to go first, because creating a link fails where something
    // already exists.
    fs::remove_all(rig.home + "/.claude");
    fs::create_directory_symlink(user, rig.home + "/.claude");
    auto path = rig.home + "/.claude/projects/x/a.jsonl";
    try {
        past.deleteConversation(TranscriptSession{"a", "a", path});
        ADD_FAILURE() << "deleted through a link";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.command, "rm -f " + path);
        // The message names the link rather than the transcript and differs from that of a refused
        // path, which shows the check passed and the walk stopped it.
        EXPECT_EQ(error.result.standardError, "Not deleted: " + rig.home +
                                                  "/.claude is a link or not a folder; nothing is deleted "
                                                  "through a link");
    }
    EXPECT_EQ(readFile(user + "/projects/x/a.jsonl"), "mine");
    // This failure must not fall back to the sandbox as the stuck folder's does: "rm -f" would
    // follow the linked folder and delete the user's file.
    EXPECT_THAT(shell.runner->commands(), IsEmpty());
}

} // namespace
