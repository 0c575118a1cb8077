/*
 * Checks how the first records of a Codex session file become an index entry, and how the entries
 * of a whole folder tree become the list for one working directory. Small builders write single
 * JSONL records, which the tests join into files with a chosen modification second. The parsing
 * cases call parseHead directly, while the listing tests share a fixture whose index reads a clock
 * the test moves by hand. That clock decides when a listing is scanned anew, and the modification
 * second decides whether a file is read again.
 */
#include "CorvantaData/Agents/CodexTranscriptIndex.h"
#include "CorvantaDomain/Json/Json.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;
using Entry = CodexTranscriptIndex::Entry;

namespace {

// The payload goes in as raw JSON, so a case can leave out a key or give it the wrong type.
std::string meta(const std::string& payload) {
    return R"({"timestamp":"2026-03-10T14:05:09Z","type":"session_meta","payload":)" + payload + "}\n";
}
// dump() supplies the quotes and escapes line breaks, so a text of several lines still makes one
// JSONL record.
std::string userMessage(const std::string& text) {
    return R"({"type":"event_msg","payload":{"type":"user_message","message":)" + Json(text).dump() + "}}\n";
}
std::string message(const std::string& role, const std::string& text) {
    return R"({"type":"response_item","payload":{"type":"message","role":")" + role +
           R"(","content":[{"type":"input_text","text":)" + Json(text).dump() + "}]}}\n";
}

// A failed ASSERT leaves just this helper: the test is marked as failed, but its caller runs on.
void setModified(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A session file at `relative` below the root, with a modification second.
void session(const std::string& root, const std::string& relative, const std::string& content,
             std::int64_t seconds) {
    std::string path = root + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    // Has to come after the write, which would otherwise set the modification time to now.
    setModified(path, seconds);
}

TEST(CodexTranscriptIndexTest, HeadsOfSessionFiles) {
    TemporaryDirectory folder;
    // The filler brings the text to 262143 bytes, so the two UTF-8 bytes of "é" lie on either side
    // of the 262144-byte mark. A head that ends there holds half a character in an unfinished
    // record, yet the complete meta line before it must still count.
    std::string cut = meta(R"({"id":"cut","cwd":"/w"})");
    cut += R"({"type":"response_item","payload":{"type":"reasoning","text":")";
    cut += std::string(262143 - cut.size(), 'r') + "é\"}}\n";
    // An expected nullopt means the file yields no entry. A later meta replaces the earlier one
    // whole: s5 without a cwd does not inherit "/w" from s4. A meta whose cwd is an array is
    // passed over instead, so s13 counts. The title comes from the first typed message even when
    // that is empty. Leading line breaks are dropped before its first line is trimmed, but a first
    // line of spaces gives an empty title rather than "second".
    struct Case {
        std::string name, content;
        std::optional<Entry> expected;
    } cases[] = {
        {"plain",
         meta(R"({"id":"s1","cwd":"/w","thread_source":"user"})") + userMessage("Fix the login\nmore"),
         Entry{7, "/w", "s1", "Fix the login"}},
        {"session-id", meta(R"({"session_id":"s2","cwd":"/w"})"), Entry{7, "/w", "s2", ""}},
        {"both-ids", meta(R"({"id":"a","session_id":"b","cwd":"/w"})"), Entry{7, "/w", "a", ""}},
        {"no-cwd", meta(R"({"id":"s3"})") + userMessage("x"), std::nullopt},
        {"second-meta", meta(R"({"id":"s4","cwd":"/w"})") + meta(R"({"id":"s5"})") + userMessage("x"),
         std::nullopt},
        {"replaced", meta(R"({"id":"s4","cwd":"/w"})") + meta(R"({"id":"s5","cwd":"/v"})"),
         Entry{7, "/v", "s5", ""}},
        {"meta-late", userMessage("first") + meta(R"({"id":"s6","cwd":"/w"})"), std::nullopt},
        {"subagent", meta(R"({"id":"s7","cwd":"/w","thread_source":"subagent"})") + userMessage("x"),
         std::nullopt},
        {"indented", meta(R"({"id":"s8","cwd":"/w"})") + userMessage("\n\n\t  Indented task  \nmore"),
         Entry{7, "/w", "s8", "Indented task"}},
        {"spaces", meta(R"({"id":"s9","cwd":"/w"})") + userMessage("   \nsecond"), Entry{7, "/w", "s9", ""}},
        {"context-first",
         meta(R"({"id":"s10","cwd":"/w"})") +
             message("user", "<environment_context>cwd</environment_context>") + message("assistant", "hi") +
             message("user", "Typed task") + userMessage("later"),
         Entry{7, "/w", "s10", "Typed task"}},
        {"empty-typed", meta(R"({"id":"s11","cwd":"/w"})") + userMessage("") + userMessage("later"),
         Entry{7, "/w", "s11", ""}},
        {"wrong-type", meta(R"({"id":"s12","cwd":["/w"]})") + meta(R"({"id":"s13","cwd":"/w"})"),
         Entry{7, "/w", "s13", ""}},
        {"not-utf8", "\xff\n" + meta(R"({"id":"s14","cwd":"/w"})"), std::nullopt},
        {"cut", cut, Entry{7, "/w", "cut", ""}},
        {"empty", "", std::nullopt},
    };
    // The 7 passed as the modification second must come back unchanged in the entry; the files'
    // real times play no part here.
    for (const auto& c : cases) {
        writeFile(folder / c.name, c.content);
        EXPECT_EQ(CodexTranscriptIndex::parseHead(folder / c.name, 7), c.expected) << c.name;
    }
    EXPECT_EQ(CodexTranscriptIndex::parseHead(folder / "missing", 7), std::nullopt);
}

class CodexTranscriptIndexListing : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string root = folder / "sessions";
    // Declared before the index, whose callback reads it on each call, so adding to it moves time
    // for the index without sleeping.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
    CodexTranscriptIndex index{[this] { return clock; }};

    // Collects the ids, which are file names without their extension, in listed order; the id from
    // the meta record is resumeID.
    std::vector<std::string> ids(const std::string& workingDirectory) const {
        std::vector<std::string> found;
        for (const auto& session : index.sessions(root, workingDirectory))
            found.push_back(session.id);
        return found;
    }
};

TEST_F(CodexTranscriptIndexListing, SessionsOfOneWorkingDirectory) {
    session(root, "2026/03/10/rollout-a.jsonl",
            meta(R"({"id":"A","cwd":"/w/app"})") + userMessage("Fix login"), 1700000000);
    session(root, "2026/03/11/rollout-b.jsonl",
            meta(R"({"id":"B","cwd":"/w/app"})") + userMessage("Add dark mode"), 1700000500);
    session(root, "2026/03/11/rollout-sub.jsonl",
            meta(R"({"id":"S","cwd":"/w/app","thread_source":"subagent"})") + userMessage("Helper"),
            1700000900);
    session(root, "2026/03/11/rollout-other.jsonl", meta(R"({"id":"O","cwd":"/w/other"})"), 1700000100);
    // Five folders down, unlike the dated ones, to show that the depth and names of the folders
    // don't matter.
    session(root, "a/b/c/d/e/rollout-deep.jsonl", meta(R"({"id":"D","cwd":"/w/app"})"), 1700000200);
    session(root, "2026/03/11/notes.txt", meta(R"({"id":"N","cwd":"/w/app"})"), 1700000300);

    auto sessions = index.sessions(root, "/w/app");
    // Newest first: B at second 500, the deep file at 200, A at 0. The subagent, the other
    // directory and the .txt file drop out.
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0], (TranscriptSession{"rollout-b", "B", root + "/2026/03/11/rollout-b.jsonl",
                                              AgentKind::codexCLI, 1700000500, "Add dark mode"}));
    EXPECT_EQ(sessions[1].id, "rollout-deep");
    EXPECT_EQ(sessions[2].resumeID, "A");
    EXPECT_EQ(ids("/w/other"), std::vector<std::string>{"rollout-other"});
    EXPECT_TRUE(ids("/w/app/").empty()); // only the exact text matches
    EXPECT_TRUE(index.sessions(folder / "missing", "/w/app").empty());
    // The subagent's file is indexed as one that lists nowhere.
    EXPECT_EQ(index.indexedEntries(root).at(root + "/2026/03/11/rollout-sub.jsonl"),
              (Entry{1700000900, "", "", ""}));
}

TEST_F(CodexTranscriptIndexListing, ListingIsReusedForOneSecond) {
    std::string path = root + "/2026/03/10/rollout-a.jsonl";
    session(root, "2026/03/10/rollout-a.jsonl", meta(R"({"id":"A","cwd":"/w/app"})") + userMessage("Old"),
            1700000000);
    session(root, "2026/03/10/rollout-b.jsonl", meta(R"({"id":"B","cwd":"/w/app"})"), 1700000001);
    // The older file sorts last, so back() is rollout-a.
    EXPECT_EQ(index.sessions(root, "/w/app").back().title, "Old");

    session(root, "2026/03/10/rollout-a.jsonl", meta(R"({"id":"A","cwd":"/w/app"})") + userMessage("New"),
            1700000002);
    fs::remove(root + "/2026/03/10/rollout-b.jsonl");
    // At 999 ms the first scan still answers, with the removed file and the old order. One more
    // millisecond makes it a full second since that scan, so the listing in between has not
    // extended its life.
    clock += 999ms;
    EXPECT_EQ(ids("/w/app"), (std::vector<std::string>{"rollout-b", "rollout-a"}));
    clock += 1ms;
    auto sessions = index.sessions(root, "/w/app");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].title, "New");

    // An unchanged second keeps the entry without reading the file again.
    session(root, "2026/03/10/rollout-a.jsonl", meta(R"({"id":"A","cwd":"/w/app"})") + userMessage("Unseen"),
            1700000002);
    // Well past the reuse time, so the folder is scanned again and the equal modification second
    // alone keeps the old title.
    clock += 2s;
    EXPECT_EQ(index.sessions(root, "/w/app").at(0).title, "New");
}

TEST_F(CodexTranscriptIndexListing, KeepsTheNewest2000) {
    // Makes 2001 files, one more than is kept. Number 0 has the oldest second and falls out, which
    // leaves s2000 first and s1 last.
    for (int number = 0; number <= 2000; ++number)
        session(root, "2026/f" + std::to_string(number) + ".jsonl",
                meta(R"({"id":"s)" + std::to_string(number) + R"(","cwd":"/w"})"), 1700000000 + number);
    auto sessions = index.sessions(root, "/w");
    EXPECT_EQ(sessions.size(), 2000u);
    EXPECT_EQ(sessions.front().resumeID, "s2000");
    EXPECT_EQ(sessions.back().resumeID, "s1");
    EXPECT_EQ(index.indexedEntries(root).size(), 2000u);
}

TEST_F(CodexTranscriptIndexListing, FollowsNoLinks) {
    // Holds a valid session for "/w", so following either link below would make the list
    // non-empty.
    std::string elsewhere = folder / "elsewhere";
    session(elsewhere, "rollout-x.jsonl", meta(R"({"id":"X","cwd":"/w"})"), 1700000000);
    fs::create_directories(root);
    fs::create_directory_symlink(elsewhere, root + "/linked");
    fs::create_symlink(elsewhere + "/rollout-x.jsonl", root + "/rollout-link.jsonl");
    // Opening a FIFO for plain reading blocks until a writer comes, so an index that tried it
    // would hang here.
    ASSERT_EQ(mkfifo((root + "/rollout-fifo.jsonl").c_str(), 0600), 0);
    EXPECT_TRUE(ids("/w").empty());
}

} // namespace
