#include "CorvantaData/Agents/ConversationBackup.h"
#include "CorvantaDomain/Json/Json.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::readFile;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

void stampModified(const std::string& path, std::int64_t seconds) {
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
    // The sandbox home is the folder itself: the transcripts below lie in it.
    ConversationBackup backup{WorkspacePaths::make("ada", folder / "Shared/sv-ada", folder.string(),
                                                   folder / "state.json", folder / "app")};
    Worktree worktree{"app", "/w/app", "feature/new thing", "/w/worktrees/app-new-thing"};
    std::string transcript = folder / "0f4d9c6e.jsonl";
    TranscriptSession session{"0f4d9c6e", "0f4d9c6e", transcript, AgentKind::claudeCode, 0, "Fix"};
    std::string saved = folder / "app/conversations/app%%feature%2Fnew thing";
};

TEST_F(ConversationBackupTest, StoresACopyAndItsIndex) {
    EXPECT_EQ(backup.directory, folder / "app/conversations");
    EXPECT_EQ(ConversationBackup::cloudDirectory(), std::nullopt);
    std::string content = "{\"type\":\"user\"}\n\xe2\x9c\x93 bytes kept as they are\n";
    writeFile(transcript, content);
    stampModified(transcript, 1700000000);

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
    stampModified(transcript, 1700000000);
    backup.store(session, worktree);
    fs::remove(saved + "/conversation.json");

    backup.store(session, worktree); // the copy is as new as the transcript
    EXPECT_FALSE(fs::exists(saved + "/conversation.json"));

    writeFile(transcript, "one\ntwo\n");
    stampModified(transcript, 1700000060);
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
    Worktree slashed{"app", "/w/app", "a/b", "/w/1"};
    backup.store(codex, slashed);
    EXPECT_EQ(readFile(folder / "app/conversations/app%%a%2Fb/conversation.jsonl"), "codex\n");
    EXPECT_EQ(json::parse(readFile(folder / "app/conversations/app%%a%2Fb/conversation.json"))["agent"],
              "codexCLI");

    std::string text = folder / "notes.v2.txt";
    writeFile(text, "text\n");
    backup.store(TranscriptSession{"n", "n", text, AgentKind::claudeCode, 0, ""}, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.txt"), "text\n");
}

// Branches and repositories whose names read alike each keep a folder of their own: no backup
// overwrites another, and forgetting one leaves the others.
TEST_F(ConversationBackupTest, EachRepositoryAndBranchHasItsOwnFolder) {
    const std::vector<Worktree> alike{
        {"app", "/w/app", "feature/login", "/w/1"},
        {"app", "/w/app", "feature-login", "/w/2"},
        {"app", "/w/app", "feature login", "/w/3"},
        {"app-feature", "/w/af", "login", "/w/4"},
        {"app", "/w/app", "feature%2Flogin", "/w/5"},
        {"app%%feature", "/w/x", "login", "/w/6"},
        {"app", "/w/app", "%%feature/login", "/w/7"},
        {"app", "/w/app", std::string("feature\0login", 13), "/w/8"},
    };
    std::set<std::string> folders;
    for (std::size_t i = 0; i < alike.size(); ++i) {
        auto key = ConversationBackup::key(alike[i]);
        EXPECT_EQ(key.find('/'), std::string::npos) << key;
        EXPECT_EQ(key.find('\0'), std::string::npos) << key;
        folders.insert(key);
        std::string source = folder / ("t" + std::to_string(i) + ".jsonl");
        writeFile(source, "conversation " + std::to_string(i) + "\n");
        backup.store(TranscriptSession{"t", "t", source, AgentKind::claudeCode, 0, ""}, alike[i]);
    }
    EXPECT_EQ(folders.size(), alike.size());
    EXPECT_EQ(ConversationBackup::key(alike[0]), "app%%feature%2Flogin");

    backup.forget(alike[1]);
    for (std::size_t i = 0; i < alike.size(); ++i) {
        auto copy = backup.path(alike[i], "jsonl");
        if (i == 1) {
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        EXPECT_EQ(readFile(copy), "conversation " + std::to_string(i) + "\n") << alike[i].branch;
        EXPECT_EQ(json::parse(readFile(fs::path(copy).parent_path() / "conversation.json"))["worktreePath"],
                  alike[i].path);
    }
}

// Backups stored under the earlier folder names are found again: a current copy there is not made
// twice, it moves to the worktree's own folder, and forgetting removes it, but never a folder that
// another branch wrote under the shared name.
TEST_F(ConversationBackupTest, BackupsOfTheEarlierLayoutAreFoundAgain) {
    std::string earlier = folder / "app/conversations/app-feature-new-thing";
    writeFile(transcript, "one\n");
    stampModified(transcript, 1700000000);
    auto writeEarlier = [&](const std::string& branch) {
        fs::create_directories(earlier);
        writeFile(earlier + "/conversation.jsonl", "one\n");
        stampModified(earlier + "/conversation.jsonl", 1700000000);
        writeFile(
            earlier + "/conversation.json",
            "{\"agent\":\"claudeCode\",\"branch\":\"" + branch +
                "\",\"repository\":\"app\",\"repositoryPath\":\"\\/w\\/app\",\"resumeID\":\"0f4d9c6e\","
                "\"sourcePath\":\"x\",\"storedAt\":\"2023-11-14T22:13:20Z\",\"worktreePath\":\"\\/w\\/1\"}");
    };
    writeEarlier("feature\\/new thing");
    auto index = readFile(earlier + "/conversation.json");
    backup.store(session, worktree); // the copy there is current: nothing is written, it only moves
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(readFile(saved + "/conversation.json"), index);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), "one\n");

    writeEarlier("feature\\/new thing");
    backup.forget(worktree);
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_FALSE(fs::exists(saved));

    // Another branch's folder under the shared name is neither taken nor removed.
    writeEarlier("feature\\/new-thing");
    backup.store(session, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), "one\n");
    EXPECT_TRUE(fs::exists(earlier + "/conversation.jsonl"));
    backup.forget(worktree);
    EXPECT_TRUE(fs::exists(earlier + "/conversation.jsonl"));
    EXPECT_FALSE(fs::exists(saved));
}

// Transcripts lie in the agent's home, where a 1 GiB file costs nothing when it is sparse: a
// transcript past the limit is not copied, the copy already there stays, and the error log says why.
TEST_F(ConversationBackupTest, ATranscriptPastTheLimitIsReportedNotCopied) {
    std::vector<std::string> reports;
    backup.reportError = [&](const std::string& message) { reports.push_back(message); };
    writeFile(transcript, "before\n");
    stampModified(transcript, 1700000000);
    backup.store(session, worktree);
    auto index = readFile(saved + "/conversation.json");

    fs::resize_file(transcript, std::uintmax_t(1) << 30);
    stampModified(transcript, 1700000060);
    backup.store(session, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), "before\n");
    EXPECT_EQ(readFile(saved + "/conversation.json"), index);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "app: `feature/new thing`: The conversation was not backed up: its transcript " +
                              transcript + " is larger than 256 MiB.");

    // Back within the limit, it is copied again.
    writeFile(transcript, "after\n");
    stampModified(transcript, 1700000120);
    backup.store(session, worktree);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), "after\n");
    EXPECT_EQ(reports.size(), 1u);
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
// Only a regular file is copied; a link, a FIFO or a folder under the transcript's name changes
// nothing (and a FIFO does not hold the backup).
TEST_F(ConversationBackupTest, OnlyARegularTranscriptIsCopied) {
    std::string secret = folder / "secret";
    writeFile(secret, "private\n");
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"link", [&] { fs::create_symlink(secret, transcript); }},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(transcript.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(transcript); }},
    };
    for (const auto& c : cases) {
        c.plant();
        backup.store(session, worktree);
        EXPECT_FALSE(fs::exists(backup.directory)) << c.name;
        fs::remove_all(transcript);
    }
}

// The agent writes its home as well: a folder link planted on the transcript's way, or a transcript
// named outside the home, cannot have one of the host's own files copied into the backup.
TEST_F(ConversationBackupTest, NoFolderLinkOnTheTranscriptsWayIsFollowed) {
    TemporaryDirectory hostFolder;
    std::string host = hostFolder.string();
    fs::create_directories(host + "/deeper");
    writeFile(host + "/0f4d9c6e.jsonl", "host secret\n");
    writeFile(host + "/deeper/0f4d9c6e.jsonl", "host secret\n");
    struct Case {
        const char* name;
        std::function<std::string()> plant; // the transcript's path
    };
    const std::vector<Case> cases{
        {"the transcript's folder a link",
         [&] {
             fs::create_directories(folder / ".claude/projects");
             fs::create_directory_symlink(host, folder / ".claude/projects/-planted");
             return folder / ".claude/projects/-planted/0f4d9c6e.jsonl";
         }},
        {"a folder further up a link",
         [&] {
             fs::create_directory_symlink(host, folder / ".codex");
             return folder / ".codex/deeper/0f4d9c6e.jsonl";
         }},
        {"a transcript outside the home", [&] { return host + "/0f4d9c6e.jsonl"; }},
        {"a way back out of the home",
         [&] { return folder / (fs::relative(host, folder.string()) / "0f4d9c6e.jsonl").string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = c.plant();
        ASSERT_EQ(readFile(source), "host secret\n");
        backup.store(TranscriptSession{"0f4d9c6e", "0f4d9c6e", source, AgentKind::claudeCode, 0, ""},
                     worktree);
        EXPECT_FALSE(fs::exists(backup.directory));
    }

    // The same transcript in a plain folder of the home is copied.
    fs::create_directories(folder / ".claude/projects/-w");
    writeFile(folder / ".claude/projects/-w/0f4d9c6e.jsonl", "ours\n");
    backup.store(TranscriptSession{"0f4d9c6e", "0f4d9c6e", folder / ".claude/projects/-w/0f4d9c6e.jsonl",
                                   AgentKind::claudeCode, 0, ""},
                 worktree);
    EXPECT_EQ(readFile(saved + "/conversation.jsonl"), "ours\n");
}

} // namespace
