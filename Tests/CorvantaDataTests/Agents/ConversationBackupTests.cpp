#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaDomain/Kit/Json.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

void setModified(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::int64_t modified(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

class ConversationBackupTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    ConversationBackup backup{WorkspacePaths::make("ada", folder / "Shared/sv-ada", folder / "sandvault-ada",
                                                   folder / "state.json", folder / "app")};
    Worktree worktree{"app", "/w/app", "feature/new thing", "/w/worktrees/app-new-thing"};
    std::string transcript = folder / "0f4d9c6e.jsonl";
    TranscriptSession session{"0f4d9c6e", "0f4d9c6e", transcript, AgentKind::claudeCode, 0, "Fix"};
    std::string saved = folder / "app/conversations/app-feature-new-thing";
};

TEST_F(ConversationBackupTest, StoresACopyAndItsIndex) {
    EXPECT_EQ(backup.directory, folder / "app/conversations");
    EXPECT_EQ(ConversationBackup::cloudDirectory(), std::nullopt);
    std::string content = "{\"type\":\"user\"}\n\xe2\x9c\x93 bytes kept as they are\n";
    writeFile(transcript, content);
    setModified(transcript, 1700000000);

    auto before = Date::now().wholeSeconds();
    backup.store(session, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), content);
    EXPECT_EQ(modified(saved + "/conversation.jsonl"), 1700000000);
    std::string index = readFile(saved + "/conversation.json");
    auto stored = json::parse(index);
    auto storedAt = Date::fromIso8601(stored["storedAt"].get<std::string>());
    ASSERT_TRUE(storedAt);
    EXPECT_GE(*storedAt, before);
    // Compact, keys sorted, every slash escaped.
    std::string sourcePath = transcript;
    for (std::size_t at = 0; (at = sourcePath.find('/', at)) != std::string::npos; at += 2)
        sourcePath.insert(at, "\\");
    EXPECT_EQ(index, "{\"agent\":\"claudeCode\",\"branch\":\"feature\\/new thing\",\"repository\":\"app\","
                     "\"repositoryPath\":\"\\/w\\/app\",\"resumeID\":\"0f4d9c6e\",\"sourcePath\":\"" +
                         sourcePath + "\",\"storedAt\":\"" + storedAt->iso8601() +
                         "\",\"worktreePath\":\"\\/w\\/worktrees\\/app-new-thing\"}");
}

TEST_F(ConversationBackupTest, CurrentCopyWritesNothing) {
    writeFile(transcript, "one\n");
    setModified(transcript, 1700000000);
    backup.store(session, worktree);
    fs::remove(saved + "/conversation.json");

    backup.store(session, worktree); // the copy is as new as the transcript
    EXPECT_FALSE(fs::exists(saved + "/conversation.json"));

    writeFile(transcript, "one\ntwo\n");
    setModified(transcript, 1700000060);
    backup.store(session, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), "one\ntwo\n");
    EXPECT_TRUE(fs::exists(saved + "/conversation.json"));
    // No temporary file is left beside the copy.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(saved))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"conversation.json", "conversation.jsonl"}));
}

TEST_F(ConversationBackupTest, FoldersExtensionsAndAgents) {
    std::string bare = folder / "rollout-2026";
    writeFile(bare, "codex\n");
    TranscriptSession codex{"rollout-2026", "019a", bare, AgentKind::codexCLI, 0, ""};
    Worktree slashed{"app", "/w/app", "a/b", "/w/1"}, dashed{"app", "/w/app", "a-b", "/w/2"};
    backup.store(codex, slashed);
    EXPECT_EQ(readFile(folder / "app/conversations/app-a-b/conversation.jsonl"), "codex\n");
    EXPECT_EQ(json::parse(readFile(folder / "app/conversations/app-a-b/conversation.json"))["agent"],
              "codexCLI");

    // a/b and a-b share one folder; the later store wins.
    writeFile(transcript, "claude\n");
    backup.store(session, dashed);
    auto index = json::parse(readFile(folder / "app/conversations/app-a-b/conversation.json"));
    EXPECT_EQ(index["worktreePath"], "/w/2");
    EXPECT_EQ(index["agent"], "claudeCode");
    EXPECT_EQ(readFile(folder / "app/conversations/app-a-b/conversation.jsonl"), "claude\n");

    std::string text = folder / "notes.v2.txt";
    writeFile(text, "text\n");
    backup.store(TranscriptSession{"n", "n", text, AgentKind::claudeCode, 0, ""}, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.txt"), "text\n");
}

TEST_F(ConversationBackupTest, MissingTranscriptsAndForgetting) {
    backup.store(session, worktree); // no transcript: nothing at all
    EXPECT_FALSE(fs::exists(folder / "app/conversations"));
    backup.forget(worktree); // never backed up: nothing happens

    writeFile(transcript, "x\n");
    backup.store(session, worktree);
    ASSERT_TRUE(fs::exists(saved + "/conversation.jsonl"));
    backup.forget(worktree);
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_TRUE(fs::exists(folder / "app/conversations"));
}

// Transcripts lie in the agent's home: a link there is not followed into another file.
TEST_F(ConversationBackupTest, LinkedTranscriptIsNotCopied) {
    std::string secret = folder / "secret";
    writeFile(secret, "private\n");
    fs::create_symlink(secret, transcript);
    backup.store(session, worktree);
    EXPECT_FALSE(fs::exists(saved + "/conversation.jsonl"));
}

} // namespace
