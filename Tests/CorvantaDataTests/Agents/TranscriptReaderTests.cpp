/*
 * Exercises the reader that turns agents' JSONL transcripts into session lists, titles and typed
 * entries. Small builders assemble JSON lines, a test writes them into a temporary folder, and the
 * reader's answers are compared with literal values. Listing and title tests cover order, the 64
 * KiB head and the cache; entry tests cover both agents' formats and damaged or oversized input.
 * Tests that depend on file times must set them after writing, since a write stamps the current
 * time.
 */
#include "CorvantaData/Agents/TranscriptReader.h"
#include "TestSupport/TemporaryDirectory.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;
using Role = TranscriptEntry::Role;

namespace {

// Shared by the tests and const, yet it remembers titles between calls, so a second sessions()
// call may answer without reading the file again.
const TranscriptReader reader;

// The result includes the surrounding quotes and the escapes, so builders must insert it without
// adding quotes of their own.
std::string jsonText(const std::string& text) {
    return Json(text).dump();
}

// Lines as Claude Code writes them.
std::string userLine(const std::string& text) {
    return R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":)" + jsonText(text) +
           "}]}}";
}
// Takes finished JSON objects; a caller with several parts joins them with commas itself, as the
// content array is only wrapped around them.
std::string assistantLine(const std::string& parts) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[)" + parts + "]}}";
}
std::string textPart(const std::string& text) {
    return R"({"type":"text","text":)" + jsonText(text) + "}";
}
// Both arguments go in raw: the name must need no escaping, and the input must be valid JSON of
// some type. Tests also pass null and a plain string to reach the cases where input is no object.
std::string toolPart(const std::string& name, const std::string& input) {
    return R"({"type":"tool_use","id":"t1","name":")" + name + R"(","input":)" + input + "}";
}
// Lines as Codex writes them.
std::string codexLine(const std::string& payload) {
    // The payload is raw JSON as well. The timestamp is the same for each line, so entry order can
    // come only from the position in the file.
    return R"({"timestamp":"2026-03-10T14:05:09Z","type":"response_item","payload":)" + payload + "}";
}

// Sets access and modification time to a whole second, on a link itself rather than its target. A
// failed assertion here leaves only this helper; the calling test goes on.
void setModified(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Ends the last line with a line feed too. Tests that need an unfinished last line append it after
// this result.
std::string lines(std::initializer_list<std::string> each) {
    std::string text;
    for (const auto& line : each)
        text += line + "\n";
    return text;
}

// Covers which files count as sessions, their order, and what an absent or transcript-free folder
// gives.
TEST(TranscriptReaderTest, SessionsOfAFolderNewestFirst) {
    TemporaryDirectory folder;
    writeFile(folder / "old.jsonl", lines({userLine("Fix the login form")}));
    // The summary line comes first but supplies no title; the title is taken from the user line
    // after it.
    writeFile(folder / "new.jsonl",
              lines({R"({"type":"summary","summary":"x"})", userLine("Add dark mode")}));
    writeFile(folder / "tie-1.jsonl", lines({userLine("one")}));
    writeFile(folder / "tie-2.jsonl", lines({userLine("two")}));
    writeFile(folder / "upper.JSONL", lines({userLine("not a transcript")}));
    writeFile(folder / "notes.txt", "x");
    // Expected order is new (…300), the two ties (…100), then old (…000).
    setModified(folder / "old.jsonl", 1700000000);
    setModified(folder / "new.jsonl", 1700000300);
    setModified(folder / "tie-1.jsonl", 1700000100);
    setModified(folder / "tie-2.jsonl", 1700000100);

    auto sessions = reader.sessions(folder.string(), AgentKind::claudeCode);
    // Six files were written, but the extension match is case-sensitive, so upper.JSONL drops out
    // along with notes.txt and four remain.
    ASSERT_EQ(sessions.size(), 4u);
    EXPECT_EQ(sessions.front(), (TranscriptSession{"new", "new", folder / "new.jsonl", AgentKind::claudeCode,
                                                   1700000300, "Add dark mode"}));
    EXPECT_EQ(sessions.back().id, "old");
    EXPECT_EQ(sessions.back().title, "Fix the login form");
    // Equal seconds keep the listing order, and the newest transcript is the first of them.
    std::vector<std::string> listed;
    // Directory order is unspecified, so the expected order is read from the same folder instead
    // of being assumed by name.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("tie"))
            listed.push_back(entry.path().string());
    EXPECT_EQ((std::vector<std::string>{sessions[1].path, sessions[2].path}), listed);
    // Moves the former newest behind all the others, which leaves the two ties in front and makes
    // the choice between equals visible.
    setModified(folder / "new.jsonl", 1600000000);
    EXPECT_EQ(reader.latestTranscript(folder.string()), listed.front());

    EXPECT_EQ(reader.sessions(folder / "missing", AgentKind::claudeCode), std::vector<TranscriptSession>{});
    EXPECT_EQ(reader.latestTranscript(folder / "missing"), std::nullopt);
    // With these four gone the folder still holds upper.JSONL and notes.txt, so the empty results
    // come from filtering, not from an empty folder.
    fs::remove(folder / "old.jsonl");
    fs::remove(folder / "new.jsonl");
    fs::remove(folder / "tie-1.jsonl");
    fs::remove(folder / "tie-2.jsonl");
    EXPECT_TRUE(reader.sessions(folder.string(), AgentKind::codexCLI).empty());
    EXPECT_EQ(reader.latestTranscript(folder.string()), std::nullopt);

    // The id is the file name without its extension, hyphens included; the folder part plays no
    // role.
    EXPECT_EQ(TranscriptReader::resumeID("/h/.claude/projects/-w/0f4d9c6e-1111.jsonl"), "0f4d9c6e-1111");
}

TEST(TranscriptReaderTest, Titles) {
    TemporaryDirectory folder;
    // Longer than the 100 characters a title may hold, so the "long" case must come back cut.
    std::string longText(150, 'x');
    // Fills exactly the 65536 bytes a title is searched in, so in "beyond" the user line lies
    // wholly outside them.
    std::string head64k(65536, ' ');

    // A title comes from the first user text part: tool results and plain string content are
    // passed over, but an empty text ends the search, so "next" is not used. Line feeds become
    // spaces while leading spaces stay. Invalid UTF-8 in the head gives no title even when a good
    // line follows. The "graphemes" case counts e plus its combining accent as one character: 99 +
    // 1 makes 100, and the accent is not cut off.
    struct Case {
        std::string name, content, title;
    } cases[] = {
        {"later",
         lines({R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})",
                R"({"type":"user","message":{"content":"plain string content"}})", userLine("Second")}),
         "Second"},
        {"long", lines({userLine(longText)}), std::string(100, 'x')},
        {"feeds", lines({userLine("  first\nsecond\nthird")}), "  first second third"},
        {"empty-text", lines({userLine(""), userLine("next")}), ""},
        {"beyond", head64k + "\n" + lines({userLine("too late")}), ""},
        {"assistant-only", lines({assistantLine(textPart("hello"))}), ""},
        {"codex", lines({codexLine(R"({"type":"user_message","message":"Codex task"})")}), ""},
        {"not-utf8", "\xff\n" + lines({userLine("ok")}), ""},
        {"graphemes", lines({userLine(std::string(99, 'e') + "e\u0301tc")}),
         std::string(99, 'e') + "e\u0301"},
    };
    for (const auto& c : cases) {
        writeFile(folder / (c.name + ".jsonl"), c.content);
        EXPECT_EQ(TranscriptReader::title(folder / (c.name + ".jsonl")), c.title) << c.name;
    }
    EXPECT_EQ(TranscriptReader::title(folder / "missing.jsonl"), "");
}

TEST(TranscriptReaderTest, TitleSurvivesACharacterCutAtTheHeadLimit) {
    TemporaryDirectory folder;
    std::string head = lines({userLine("Fix the cut")});
    // The next line's "é" starts at byte 65535 of the file, so the head ends after its first byte.
    std::string open = R"({"type":"assistant","message":{"content":[{"type":"text","text":")";
    // Places the two-byte character so that its first byte is the last one of the 65536-byte head.
    // The subtraction is unsigned, so head and open together must stay below 65535 bytes.
    std::string padding(65535 - head.size() - open.size(), 'a');
    std::string file = head + open + padding + "é and more\"}]}}\n";
    // Checks the arithmetic first; if a builder changes length, this fails instead of the title
    // check passing without a cut character.
    ASSERT_EQ(file.substr(65535, 2), "é");
    writeFile(folder / "cut.jsonl", file);
    EXPECT_EQ(TranscriptReader::title(folder / "cut.jsonl"), "Fix the cut");
}

TEST(TranscriptReaderTest, TitleCacheFollowsModificationSeconds) {
    TemporaryDirectory folder;
    std::string path = folder / "a.jsonl";
    writeFile(path, lines({userLine("First title")}));
    setModified(path, 1700000000);
    // This first listing puts the title into the cache under the file's current second.
    EXPECT_EQ(reader.sessions(folder.string(), AgentKind::claudeCode).at(0).title, "First title");
    // Same second: the cached title stands; another second: read again.
    writeFile(path, lines({userLine("Second title")}));
    // The write has changed the time, so it is put back. The new content is one byte longer, which
    // shows that size does not count as a change.
    setModified(path, 1700000000);
    EXPECT_EQ(reader.sessions(folder.string(), AgentKind::claudeCode).at(0).title, "First title");
    // Only the time moves here, not the content, so the new title proves that the second alone
    // triggers the reading.
    setModified(path, 1700000001);
    EXPECT_EQ(reader.sessions(folder.string(), AgentKind::claudeCode).at(0).title, "Second title");
}

TEST(TranscriptReaderTest, TitleCacheKeepsTheNewest2000) {
    TemporaryDirectory folder;
    // Runs to 2000 inclusive, giving 2001 files, one more than the cache keeps. A higher index is
    // newer, so t0 is the one to be dropped.
    for (int index = 0; index <= 2000; ++index) {
        std::string path = folder / ("t" + std::to_string(index) + ".jsonl");
        writeFile(path, lines({userLine("old " + std::to_string(index))}));
        setModified(path, 1700000000 + index);
    }
    // Fills the cache. All 2001 sessions are still returned: the bound limits remembered titles,
    // not the listing.
    ASSERT_EQ(reader.sessions(folder.string(), AgentKind::claudeCode).size(), 2001u);
    // Rewrite the oldest and the newest under their old times: only the dropped oldest is read again.
    for (int index : {0, 2000}) {
        std::string path = folder / ("t" + std::to_string(index) + ".jsonl");
        writeFile(path, lines({userLine("new")}));
        setModified(path, 1700000000 + index);
    }
    auto sessions = reader.sessions(folder.string(), AgentKind::claudeCode);
    // t2000 is still cached and shows its old title although its file now says "new"; t0 had to be
    // read again.
    EXPECT_EQ(sessions.front().title, "old 2000");
    EXPECT_EQ(sessions.back().title, "new");
}

TEST(TranscriptReaderTest, ClaudeCodeEntries) {
    TemporaryDirectory folder;
    // Over the 200 characters kept of a tool's detail, so the Task entry must come back shortened.
    std::string detail(250, 'd');
    std::string path = folder / "claude.jsonl";
    // Blank and malformed lines, plain string content and system messages yield no entry, and the
    // lines after them are still read.
    writeFile(path,
              lines({
                  userLine("Fix the login"),
                  "",
                  assistantLine(textPart("Looking.") + "," +
                                toolPart("Grep", R"({"pattern":"login","path":"src"})")),
                  "{not json",
                  assistantLine(toolPart("Bash", R"({"command":"make\ntest","description":"Run"})")),
                  assistantLine(toolPart("Read", R"({"file_path":"/w/a.c"})")),
                  assistantLine(toolPart("TodoWrite", R"({"todos":[]})") + "," + toolPart("Stop", "null")),
                  assistantLine(toolPart("Task", R"({"prompt":")" + detail + R"("})")),
                  assistantLine(toolPart("Edit", R"("not an object")")), // the whole line is skipped
                  R"({"type":"user","message":{"content":"a plain string"}})",
                  R"({"type":"system","message":{"content":[{"type":"text","text":"hidden"}]}})",
                  assistantLine(textPart("Done.") + "," + textPart("") + "," + textPart("Done.")),
              }));
    // Indexes number the entries, not the lines, so skipped input leaves no gap. Of several input
    // fields one is shown: path over pattern for Grep, command over description for Bash, with its
    // line feed turned into a space. An empty list or null input leaves the bare tool name. The
    // 200-character cut applies to the detail, not to the "Task: " prefix.
    std::vector<TranscriptEntry> expected{
        {0, Role::user, "Fix the login"}, {1, Role::assistant, "Looking."},
        {2, Role::tool, "Grep: src"},     {3, Role::tool, "Bash: make test"},
        {4, Role::tool, "Read: /w/a.c"},  {5, Role::tool, "TodoWrite"},
        {6, Role::tool, "Stop"},          {7, Role::tool, "Task: " + detail.substr(0, 200)},
        {8, Role::assistant, "Done."},    {9, Role::assistant, "Done."}, // never merged
    };
    EXPECT_EQ(reader.entries(path), expected);
}

TEST(TranscriptReaderTest, CodexEntries) {
    TemporaryDirectory folder;
    std::string path = folder / "codex.jsonl";
    // Codex can report one message twice, as a "message" and as a "user_message" or
    // "agent_message", in either order. The pairs here test that adjacent repeats with the same
    // role and text become one entry.
    writeFile(
        path,
        lines({
            R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w/app"}})",
            codexLine(
                R"({"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>cwd</environment_context>"}]})"),
            codexLine(R"({"type":"message","role":"developer","content":[{"text":"rules"}]})"),
            codexLine(R"({"type":"message","role":"user","content":[{"text":"Fix"},{"text":"the login"}]})"),
            codexLine(R"({"type":"user_message","message":"Fix\nthe login"})"), // the same, reported again
            codexLine(R"({"type":"function_call","name":"shell","arguments":"{\"cmd\":\n[\"ls\"]}"})"),
            codexLine(
                R"({"type":"custom_tool_call","name":"apply_patch","input":"\n\n*** Begin Patch\nrest"})"),
            codexLine(R"({"type":"custom_tool_call","name":"noop","input":"\n\n"})"),
            codexLine(R"({"type":"function_call","arguments":"{}"})"), // no name
            codexLine(R"({"type":"agent_message","message":"Fixed."})"),
            codexLine(R"({"type":"message","role":"assistant","content":[{"text":"Fixed."}]})"),
            codexLine(R"({"type":"user_message","message":"Thanks"})"),
            codexLine(R"({"type":"agent_message","message":"Welcome"})"),
            codexLine(R"({"type":"user_message","message":"Thanks"})"),
            codexLine(R"({"type":"user_message","message":""})"),
            codexLine(R"({"type":"reasoning","summary":[]})"),
        }));
    // Text parts are joined with a line feed, which is why the repeated "Fix\nthe login" matches.
    // Function arguments keep their line feeds, while a custom tool's input shows its first
    // non-blank line or nothing. Both "Thanks" stay because "Welcome" stands between them.
    // Environment context, developer messages, nameless calls and empty messages take no index.
    std::vector<TranscriptEntry> expected{
        {0, Role::user, "Fix\nthe login"},
        {1, Role::tool, "shell: {\"cmd\":\n[\"ls\"]}"},
        {2, Role::tool, "apply_patch: *** Begin Patch"},
        {3, Role::tool, "noop"},
        {4, Role::assistant, "Fixed."},
        {5, Role::user, "Thanks"},
        {6, Role::assistant, "Welcome"},
        {7, Role::user, "Thanks"},
    };
    EXPECT_EQ(reader.entries(path), expected);
}

TEST(TranscriptReaderTest, EntriesOfFilesThatCannotBeTrusted) {
    TemporaryDirectory folder;
    // Two of the five lines are unusable, one not JSON and one with a message of the wrong type;
    // each costs only itself.
    std::string good = lines(
        {userLine("one"), "garbage", userLine("two"), R"({"type":"user","message":[]})", userLine("three")});
    writeFile(folder / "malformed.jsonl", good);
    auto entries = reader.entries(folder / "malformed.jsonl");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2], (TranscriptEntry{2, Role::user, "three"}));

    // 0xC3 opens a two-byte character and 0x28 cannot continue it. Unlike bad JSON, one bad byte
    // sequence empties the result for the whole file, good lines included.
    writeFile(folder / "invalid.jsonl", good + "\xc3\x28\n");
    EXPECT_TRUE(reader.entries(folder / "invalid.jsonl").empty());
    // An incomplete character at the real end of the file counts as invalid too, whereas a title
    // tolerates one cut by its own head limit.
    writeFile(folder / "cut.jsonl", lines({userLine("one")}) + "\xc3");
    EXPECT_TRUE(reader.entries(folder / "cut.jsonl").empty());
    // A complete last line counts even without its line feed, so two entries are expected.
    writeFile(folder / "last.jsonl", lines({userLine("one")}) + userLine("no line feed"));
    EXPECT_EQ(reader.entries(folder / "last.jsonl").size(), 2u);

    // A line over the limit is passed over without being held; the lines around it still count.
    std::string huge = userLine(std::string(5000, 'h'));
    writeFile(folder / "huge.jsonl", lines({userLine("before"), huge, userLine("after")}));
    // The arguments after the path are the byte limit for the file and the limit for one line; the
    // 5000-character text exceeds the 1000 given here.
    auto bounded = reader.entries(folder / "huge.jsonl", 1 << 20, 1000);
    EXPECT_EQ(bounded, (std::vector<TranscriptEntry>{{0, Role::user, "before"}, {1, Role::user, "after"}}));
    // The default limits admit the same line, so its absence above was due to the argument.
    EXPECT_EQ(reader.entries(folder / "huge.jsonl").size(), 3u);
    // Reading stops at the byte limit; the line it cuts is not read.
    auto cutShort = reader.entries(folder / "huge.jsonl", lines({userLine("before")}).size() + 10, 1 << 20);
    // The limit ends ten bytes into the second line. That fragment is dropped, though an
    // unterminated line at the true end of a file is read.
    EXPECT_EQ(cutShort, (std::vector<TranscriptEntry>{{0, Role::user, "before"}}));

    // An ordinary blocking open of a FIFO for reading waits for a writer, and this one has none,
    // so a reader that opened it that way would stall the test.
    ASSERT_EQ(mkfifo((folder / "fifo.jsonl").c_str(), 0600), 0);
    EXPECT_TRUE(reader.entries(folder / "fifo.jsonl").empty()); // and does not hang
    EXPECT_EQ(TranscriptReader::title(folder / "fifo.jsonl"), "");
    // The target is the readable file from above, so the empty result shows that the link itself
    // is refused.
    fs::create_symlink(folder / "malformed.jsonl", folder / "link.jsonl");
    EXPECT_TRUE(reader.entries(folder / "link.jsonl").empty());
    EXPECT_TRUE(reader.entries(folder / "missing.jsonl").empty());
}

} // namespace
