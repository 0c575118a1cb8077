/*
 * External edit requests are read from JSON, named after their file and matched to a worktree by
 * directory. ExternalEdit::fromJson yields nothing for input it can't use, so callers test the
 * result before asking for its name or whether it waits for an answer. The remaining tests cover
 * the value types for transcripts and the launch reporter that discards its lines.
 */
#include "CorvantaDomain/Sessions/ExternalEdit.h"
#include "CorvantaDomain/Sessions/LaunchReporter.h"
#include "CorvantaDomain/Sessions/TranscriptEntry.h"
#include "CorvantaDomain/Sessions/TranscriptSession.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Both arguments are pasted in as raw JSON. That lets a row pass a quoted or fractional pid, and
// extra must bring its own leading comma.
std::string request(const std::string& extra, const std::string& pid = "4242") {
    return R"({"path":"/w/app/COMMIT_EDITMSG","workingDirectory":"/w/app","processIdentifier":)" + pid +
           extra + "}";
}

// An unknown kind word falls back to edit, but a kind that is not text rejects the request. The
// process identifier must be an integer that fits 32 signed bits: 2147483647 is read, 2147483648
// is not.
TEST(ExternalEdit, ReadsRequestFiles) {
    struct Case {
        std::string json;
        std::optional<ExternalEdit::Kind> kind; // none: no request
    } cases[] = {
        {request(""), ExternalEdit::Kind::edit},
        {request(R"(,"kind":null)"), ExternalEdit::Kind::edit},
        {request(R"(,"kind":"Edit")"), ExternalEdit::Kind::edit},
        {request(R"(,"kind":"append")"), ExternalEdit::Kind::edit},
        {request(R"(,"kind":"select")"), ExternalEdit::Kind::select},
        {request(R"(,"kind":"open","extra":[1,2])"), ExternalEdit::Kind::open},
        {request(R"(,"kind":3)"), std::nullopt},
        {request("", "\"4242\""), std::nullopt},
        {request("", "2147483648"), std::nullopt},
        {request("", "-2147483649"), std::nullopt},
        {request("", "42.5"), std::nullopt},
        {request("", "true"), std::nullopt},
        {request("", "2147483647"), ExternalEdit::Kind::edit},
        {R"({"path":"/a","processIdentifier":1})", std::nullopt},
        {R"({"workingDirectory":"/a","processIdentifier":1})", std::nullopt},
        {R"({"path":"/a","workingDirectory":"/a"})", std::nullopt},
        {"[]", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) {
        auto edit = ExternalEdit::fromJson("r1", c.json);
        // ASSERT stops at a mismatch, so the kind below is not dereferenced when the row expects
        // no request.
        ASSERT_EQ(edit.has_value(), c.kind.has_value()) << c.json;
        if (edit) {
            EXPECT_EQ(edit->kind, *c.kind) << c.json;
        }
    }
    auto edit = ExternalEdit::fromJson("r1", request(""));
    // The id comes from the first argument, not from the JSON. The extra parentheses keep the
    // macro from splitting the braces at their commas.
    EXPECT_EQ(edit, (ExternalEdit{ExternalEdit::Kind::edit, "r1", "/w/app/COMMIT_EDITMSG", "/w/app", 4242}));
    EXPECT_TRUE(edit->waitsForAnswer());
    EXPECT_FALSE(ExternalEdit::fromJson("r2", request(R"(,"kind":"open")"))->waitsForAnswer());
}

// The name is the last path component, with trailing and doubled slashes ignored: "a//b//" gives
// "b". The root has no component and stays "/".
TEST(ExternalEdit, Name) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"/w/app/COMMIT_EDITMSG", "COMMIT_EDITMSG"},
                 {"/w/app/dir/", "dir"},
                 {"notes.txt", "notes.txt"},
                 {"a//b//", "b"},
                 {"/", "/"},
                 {"", ""}};
    for (auto& c : cases) {
        ExternalEdit edit;
        edit.path = c.path;
        EXPECT_EQ(edit.name(), c.name) << c.path;
    }
}

// The directory must equal the worktree or continue it with a slash; a bare prefix test would put
// "/w/app-2" inside "/w/app". Paths are compared as written, so a worktree with a trailing slash
// doesn't match the same directory without one.
TEST(ExternalEdit, BelongsToWorktree) {
    struct Case {
        const char* directory;
        const char* worktree;
        bool belongs;
    } cases[] = {
        {"/w/app", "/w/app", true},       {"/w/app/src/lib", "/w/app", true}, {"/w/app-2", "/w/app", false},
        {"/w/app2/src", "/w/app", false}, {"/w/app", "/w/app/", false},       {"/w", "/w/app", false},
        {"/W/app", "/w/app", false},
    };
    for (auto& c : cases) {
        ExternalEdit edit;
        edit.workingDirectory = c.directory;
        EXPECT_EQ(edit.belongsToWorktree(c.worktree), c.belongs) << c.directory << " in " << c.worktree;
    }
}

// Without a last argument, make reuses the id as resumeID.
TEST(TranscriptSession, ResumeIdDefaultsToId) {
    auto session = TranscriptSession::make("abc", "/t/abc.jsonl", AgentKind::codexCLI, 100, "Fix");
    EXPECT_EQ(session.resumeID, "abc");
    EXPECT_EQ(TranscriptSession::make("abc", "/t", AgentKind::codexCLI, 1, "t", "xyz").resumeID, "xyz");
    auto retitled = session;
    retitled.title = "Other";
    // Equality covers the title, so a renamed session compares as changed although its id is the
    // same.
    EXPECT_NE(session, retitled);
    EXPECT_EQ(session.id, retitled.id);
    EXPECT_NE((TranscriptEntry{1, TranscriptEntry::Role::user, "hi"}),
              (TranscriptEntry{1, TranscriptEntry::Role::tool, "hi"}));
}

TEST(LaunchReporter, SilentReporterIgnoresLines) {
    // An empty function would throw std::bad_function_call at the first line.
    ASSERT_TRUE(static_cast<bool>(silentLaunchReporter));
    // A copy must stay callable too, since a reporter can be held by value.
    LaunchReporter reporter = silentLaunchReporter;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(reporter("Creating worktree"));
    EXPECT_NO_THROW(silentLaunchReporter(""));
    // Silent means that nothing reaches either stream, not merely that the call returns.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
