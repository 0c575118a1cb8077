/*
 * Covers review threads from cleaned comment text to digest and JSON, along with the feedback
 * stored about a finding. ReviewThreadComment::make() strips boilerplate from CodeRabbit's
 * comments as they are created, so the text and digest built later already work on the cleaned
 * body. A thread prints its location and then its comments, while digest() merges threads on the
 * same file under one path. The JSON tests separate required keys from those that may be absent.
 */
#include "CorvantaDomain/Reviews/ReviewFeedback.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Two closing markers in a row with blank lines around them, so removal has to repeat and take the
// whitespace too.
const std::string markers = "\n\n<!-- fingerprinting:phantom:poseidon:falcon -->\n\n"
                            "<!-- This is an auto-generated comment by CodeRabbit -->";

TEST(ReviewThreadComment, RemovesCodeRabbitBoilerplateOnly) {
    // A header goes only if it is the first line, uses one marker style throughout and names a
    // known severity; the line breaks after it go as well. Closing markers go only if they begin
    // on their own line and nothing but whitespace follows. For example "Body\r\n<!-- cr-comment:
    // x -->" becomes "Body", but with "More" after the marker the body stays whole. The author
    // must be "coderabbitai", with or without "[bot]", in exactly that case.
    struct Case {
        const char* name;
        std::string author;
        std::string body;
        std::string expectedBody;
    } cases[] = {
        {"underscore header", "coderabbitai[bot]",
         "_\u26A0\uFE0F Potential issue_ | _\U0001F7E0 Major_\n\nUse a guard here.", "Use a guard here."},
        {"bold header", "coderabbitai",
         "**\u26A0\uFE0F Potential issue** | **\U0001F7E0 Major**\n\nUse a guard.", "Use a guard."},
        {"header with third segment", "coderabbitai",
         "_Nit_ | _\U0001F535 Trivial_ | _Quick win_\r\n\r\nBody", "Body"},
        {"mixed markers stay", "coderabbitai", "**Issue** | _\U0001F7E0 Major_\n\nBody",
         "**Issue** | _\U0001F7E0 Major_\n\nBody"},
        {"underscore before closing bold stays", "coderabbitai", "**Issue** | **\U0001F7E0 Major_**\n\nBody",
         "**Issue** | **\U0001F7E0 Major_**\n\nBody"},
        {"unknown severity stays", "coderabbitai", "_Issue_ | _\U0001F7E0 Huge_\n\nBody",
         "_Issue_ | _\U0001F7E0 Huge_\n\nBody"},
        {"header not on first line stays", "coderabbitai", "Intro\n_Issue_ | _\U0001F7E0 Major_\n\nBody",
         "Intro\n_Issue_ | _\U0001F7E0 Major_\n\nBody"},
        {"closing markers removed", "coderabbitai[bot]", "Body text" + markers + "\n  ", "Body text"},
        {"closing marker after CR LF", "coderabbitai", "Body\r\n<!-- cr-comment: x -->", "Body"},
        {"marker followed by text stays", "coderabbitai", "Body\n<!-- cr-comment: x -->\nMore",
         "Body\n<!-- cr-comment: x -->\nMore"},
        {"marker on the last text line stays", "coderabbitai", "Body <!-- cr-comment: x -->",
         "Body <!-- cr-comment: x -->"},
        {"other marker text stays", "coderabbitai", "Body\n<!-- note: x -->", "Body\n<!-- note: x -->"},
        {"both removed", "coderabbitai", "_Issue_ | _\U0001F534 Critical_\nFix it." + markers, "Fix it."},
        {"other author unchanged", "octocat", "_Issue_ | _\U0001F7E0 Major_\n\nBody" + markers,
         "_Issue_ | _\U0001F7E0 Major_\n\nBody" + markers},
        {"wrong-case login unchanged", "CodeRabbitAI", "Body" + markers, "Body" + markers},
    };
    for (const auto& c : cases) {
        auto comment = ReviewThreadComment::make(c.author, c.body);
        // The body is checked through asText(), which puts the author and ": " in front of it.
        EXPECT_EQ(comment.asText(), c.author + ": " + c.expectedBody) << c.name;
    }
}

// Builds an unresolved thread from author and body pairs; the resolve ID is left to its default.
ReviewThread thread(std::string id, std::string path, std::optional<std::int64_t> line,
                    std::vector<std::pair<std::string, std::string>> comments) {
    std::vector<ReviewThreadComment> list;
    for (auto& [author, body] : comments)
        list.push_back(ReviewThreadComment::make(author, body));
    return ReviewThread::make(std::move(id), std::move(path), line, false, std::move(list));
}

TEST(ReviewThread, TextShowsLocationThenComments) {
    EXPECT_EQ(thread("t", "src/a.swift", 12, {{"alice", "one"}, {"bob", "two"}}).asText(),
              "src/a.swift:12\nalice: one\nbob: two");
    EXPECT_EQ(thread("t", "README.md", std::nullopt, {{"alice", "x"}}).asText(), "README.md\nalice: x");
    // The line break after the location is written even when no comment follows.
    EXPECT_EQ(thread("t", "a.c", 3, {}).asText(), "a.c:3\n");
}

TEST(ReviewThread, DigestGroupsByFirstAppearance) {
    // Threads 1 and 3 share b.c with a.c between them, so grouping has to gather threads that are
    // not neighbours. b.c comes first because it appears first, not by sorting, which would put
    // a.c ahead.
    std::vector<ReviewThread> threads{
        thread("1", "b.c", 5, {{"alice", "first"}, {"bob", "reply"}}),
        thread("2", "a.c", std::nullopt, {{"carol", "whole file"}}),
        thread("3", "b.c", 9, {{"dave", "later"}}),
    };
    // The line number stands before the first comment of a thread only: ":5 alice: first", then
    // "bob: reply" without one. A blank line separates the files, and a thread without a line has
    // no prefix.
    EXPECT_EQ(ReviewThread::digest(threads), "b.c\n:5 alice: first\nbob: reply\n:9 dave: later\n\n"
                                             "a.c\ncarol: whole file");
    EXPECT_EQ(ReviewThread::digest({}), "");
}

TEST(ReviewThread, ResolveIdDefaultsToId) {
    EXPECT_EQ(ReviewThread::make("T1", "a", 1, false, {}).resolveID, "T1");
    // An empty resolve ID that is passed in is kept; only leaving it out falls back to the
    // thread's ID.
    EXPECT_EQ(ReviewThread::make("T1", "a", 1, false, {}, std::string()).resolveID, "");
}

TEST(ReviewThread, JsonRoundTripsAndReadsOptionalsAsAbsent) {
    // One comment has a node ID and author type and the other has neither, so both forms pass
    // through the same round trip.
    auto full = ReviewThread::make(
        "T1", "src/x.c", 4, true,
        {ReviewThreadComment::make("bot", "b", "C1", "Bot"), ReviewThreadComment::make("me", "c")}, "R1",
        "let x = 1");
    EXPECT_EQ(reviewThreadFromJson(json::parse(json::dump(toJson(full)))), full);
    EXPECT_EQ(json::dump(toJson(ReviewThreadComment::make("me", "c"))), R"({"author":"me","body":"c"})");

    auto minimal =
        json::parse(R"({"id":"T","resolveID":"R","path":"p","isResolved":false,"comments":[],"line":null})");
    // The resolve ID is "R" while the ID is "T", so a mix-up of the two would show in the text
    // written back.
    auto read = reviewThreadFromJson(minimal);
    EXPECT_EQ(read.line, std::nullopt);
    EXPECT_EQ(read.codeContext, std::nullopt);
    EXPECT_EQ(json::dump(toJson(read)),
              R"({"comments":[],"id":"T","isResolved":false,"path":"p","resolveID":"R"})");
}

TEST(ReviewThread, RejectsMissingOrMistypedKeys) {
    // The first case lacks resolveID: the fallback to the ID belongs to make(), and the reader
    // does not apply it. An isResolved of 0 is not taken as false, and a fault inside a comment
    // fails the whole thread.
    const char* cases[] = {
        R"({"id":"T","path":"p","isResolved":false,"comments":[]})",
        R"({"id":"T","resolveID":"R","path":"p","comments":[]})",
        R"({"id":"T","resolveID":"R","path":"p","isResolved":false})",
        R"({"id":"T","resolveID":"R","path":"p","isResolved":0,"comments":[]})",
        R"({"id":"T","resolveID":"R","path":"p","isResolved":false,"comments":[],"line":"3"})",
        R"({"id":"T","resolveID":"R","path":"p","isResolved":false,"comments":[{"body":"x"}]})",
        R"({"id":"T","resolveID":"R","path":"p","isResolved":false,"comments":[{"author":"a","body":"x","id":7}]})",
    };
    for (const char* text : cases)
        EXPECT_THROW(reviewThreadFromJson(json::parse(text)), JsonError) << text;
}

TEST(ReviewFeedback, Json) {
    // A missing verdict means undecided, which is different from false. The notes are required
    // even when empty, so a verdict alone is rejected.
    EXPECT_EQ(reviewFeedbackFromJson(json::parse(R"({"notes":"n"})")), (ReviewFeedback{std::nullopt, "n"}));
    EXPECT_EQ(reviewFeedbackFromJson(json::parse(R"({"notes":"","agrees":false})")),
              (ReviewFeedback{false, ""}));
    EXPECT_THROW(reviewFeedbackFromJson(json::parse(R"({"agrees":true})")), JsonError);
    EXPECT_THROW(reviewFeedbackFromJson(json::parse(R"({"agrees":"yes","notes":""})")), JsonError);
    EXPECT_EQ(json::dump(toJson(ReviewFeedback{true, "ok"})), R"({"agrees":true,"notes":"ok"})");
    EXPECT_EQ(json::dump(toJson(ReviewFeedback{std::nullopt, ""})), R"({"notes":""})");
}

} // namespace
