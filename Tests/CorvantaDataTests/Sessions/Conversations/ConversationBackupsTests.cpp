/*
 * Checks how ConversationBackups picks a transcript to copy and when it treats a running session
 * as due. Tests write transcripts with a number that orders them, larger being newer, then run
 * either the periodic pass over repository groups or the direct backup of one worktree. Results
 * are read back from the copy on disk and from the store's conversationBackupAt stamps, which only
 * the periodic pass writes.
 */
#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaData/Sessions/Conversations/ConversationBackups.h"
#include "CorvantaDataTests/Sessions/TranscriptRig.h"
#include "CorvantaDomain/Kit/FileIO.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using ::testing::ElementsAre;
using ::testing::Pair;
namespace fs = std::filesystem;

namespace {

struct BackupRig : TranscriptRig {
    Date now = Date::fromSeconds(1'800'000'000);
    // The clock reads `now` through `this`, so stamps can be compared exactly. `now` must stay
    // declared before it, and the rig must not be moved.
    ConversationBackups backups{past(), [this] { return now; }};

    Worktree worktree(const std::string& branch) const {
        return Worktree{"alpha", fixture.sandbox / "alpha", branch, worktrees + "/alpha/" + branch};
    }
    WorktreeItem item(const std::string& branch, std::optional<SessionStatus> status) const {
        // Without a status the row has no session at all, which is how the "idle" case differs
        // from a finished one.
        WorktreeItem row{worktree(branch)};
        if (status)
            row.session =
                AgentSession{"corvanta--alpha--" + branch + "--claude", AgentKind::claudeCode, *status};
        return row;
    }
    // The copy of the worktree's conversation, when there is one.
    std::optional<std::string> copy(const std::string& branch) const {
        auto path = ConversationBackup(fixture.paths).path(worktree(branch), "jsonl");
        auto content = fileio::read(path);
        return content;
    }
};

TEST(ConversationBackupsTest, RunningSessionsAreBackedUpHourlyAndStamped) {
    BackupRig rig;
    rig.claude(rig.worktree("due").path, "due-1", 100, "due conversation");
    rig.claude(rig.worktree("recent").path, "recent-1", 100, "recent conversation");
    rig.claude(rig.worktree("finished").path, "finished-1", 100);
    rig.claude(rig.worktree("idle").path, "idle-1", 100);
    // The two sides of the limit: a stamp 3600 seconds old is due, one 3599 seconds old is not.
    auto hourAgo = rig.now.adding(-3600);
    auto almostHourAgo = rig.now.adding(-3599);
    rig.fixture.store.updatePersisting([&](AppMetadata& record) {
        record.conversationBackupAt[rig.worktree("due").path] = hourAgo;
        record.conversationBackupAt[rig.worktree("recent").path] = almostHourAgo;
    });

    RepositoryGroup group{Repository{"alpha", rig.fixture.sandbox / "alpha"}};
    group.items = {rig.item("due", SessionStatus::running), rig.item("recent", SessionStatus::running),
                   rig.item("empty", SessionStatus::running), rig.item("finished", SessionStatus::finished),
                   rig.item("idle", std::nullopt)};
    rig.backups.backUpRunningConversations({group});

    // The "empty" worktree has no transcript yet is stamped, so a stamp means the pass handled the
    // row, not that a copy exists. "recent" keeps its old stamp; the finished and idle rows get
    // none.
    EXPECT_THAT(rig.fixture.store.load().conversationBackupAt,
                ElementsAre(Pair(rig.worktree("due").path, rig.now),
                            Pair(rig.worktree("empty").path, rig.now),
                            Pair(rig.worktree("recent").path, almostHourAgo)));
    // The assertion stops the test before the next line could dereference an empty optional.
    ASSERT_TRUE(rig.copy("due"));
    EXPECT_THAT(*rig.copy("due"), ::testing::HasSubstr("due conversation"));
    EXPECT_FALSE(rig.copy("recent"));
    EXPECT_FALSE(rig.copy("finished"));
    EXPECT_FALSE(rig.copy("idle"));
    EXPECT_TRUE(fs::exists(rig.fixture.paths.appDirectory + "/conversations"));
}

TEST(ConversationBackupsTest, TheFolderFiledTranscriptWinsOverANewerCodexOne) {
    BackupRig rig;
    auto worktree = rig.worktree("x");
    rig.claude(worktree.path, "claude-old", 100, "from claude");
    rig.claude(worktree.path, "claude-new", 200, "newest claude");
    // With 900 this is the newest of all, so choosing by time alone would copy it. The Claude
    // transcripts are preferred first, and among them 200 beats 100.
    rig.codex(worktree.path, "codex-newer", 900);
    rig.backups.backUpConversation(worktree);
    ASSERT_TRUE(rig.copy("x"));
    EXPECT_THAT(*rig.copy("x"), ::testing::HasSubstr("newest claude"));
    // Nothing periodic happened.
    EXPECT_TRUE(rig.fixture.store.load().conversationBackupAt.empty());
}

TEST(ConversationBackupsTest, AWorktreeWithoutTranscriptsCopiesNothing) {
    BackupRig rig;
    rig.backups.backUpConversation(rig.worktree("x"));
    // Not even the destination folder is created when there is nothing to copy.
    EXPECT_FALSE(fs::exists(rig.fixture.paths.appDirectory + "/conversations"));
}

// A transcript too large to back up reaches the error reporter the service was given.
TEST(ConversationBackupsTest, ATranscriptTooLargeIsReportedThroughTheGivenReporter) {
    BackupRig rig;
    std::vector<std::string> reports;
    rig.backups.reportError = [&](const std::string& message) { reports.push_back(message); };
    auto transcript = rig.claude(rig.worktree("x").path, "abc", 100);
    // Growing the file to one byte over the limit keeps the case right at the boundary.
    fs::resize_file(transcript, ConversationBackup::copyByteLimit + 1);
    rig.backups.backUpConversation(rig.worktree("x"));
    EXPECT_EQ(rig.copy("x"), std::nullopt);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::StartsWith("alpha: `x`: The conversation was not backed up"));
}

} // namespace
