#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Agents/AgentStandIns.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::AgentStandIns;
using corvanta::testing::readFile;
using corvanta::testing::writeFile;

namespace {

// Shared by the tests and pointed to by the failure cases, so they have to outlive those tables.
const ClaudeCodeRunner claude;
const CodexRunner codex;

const std::string invalidFinding = "The reviewer returned an invalid finding or an anchor outside the diff.";
const std::string tooMany = "The reviewer returned too many findings. Review a smaller scope.";
const std::string tooMuch = "The reviewer returned too much text. Review a smaller scope.";

// src/a.c holds new-side lines 1 to 4 (a deletion between 1 and 2); docs/n.md is new with line 1;
// two files whose own paths escape the worktree.
std::vector<DiffFile> reviewedFiles() {
    using K = DiffLine::Kind;
    return {DiffFile("src/a.c", {DiffHunk{1,
                                          1,
                                          {{K::context, "int a;"},
                                           {K::deletion, "old();"},
                                           {K::addition, "int b;"},
                                           {K::addition, "int c;"},
                                           {K::context, "return;"}}}}),
            DiffFile("docs/n.md", {DiffHunk{0, 1, {{K::addition, "# Notes"}}}}, true),
            DiffFile("../outside", {DiffHunk{1, 1, {{K::addition, "x"}}}}),
            DiffFile("/etc/passwd", {DiffHunk{1, 1, {{K::addition, "x"}}}})};
}

// `line` is inserted as raw JSON, which lets a test pass null, 1.5 or a quoted "1". The other
// values go through the JSON writer so that control characters are escaped properly; its closing
// brace is then removed to make room for the line.
std::string finding(const std::string& path, const std::string& line, const std::string& title = "Title",
                    const std::string& body = "Body") {
    Json value = Json::object();
    value["path"] = path;
    value["title"] = title;
    value["body"] = body;
    std::string text = value.dump();
    text.pop_back();
    return text + R"(,"line":)" + line + "}";
}

std::string answer(const std::vector<std::string>& findings) {
    std::string text = R"({"findings":[)";
    for (std::size_t i = 0; i < findings.size(); ++i)
        text += (i ? "," : "") + findings[i];
    return text + "]}";
}

// Turns the outcome into text: empty for success, the plain message for a refusal, and "json: " in
// front for a decoding error. Any other exception type escapes and fails the test.
std::string error(const std::function<void()>& action) {
    try {
        action();
    } catch (const SessionServiceError& failure) {
        return failure.message();
    } catch (const JsonError& failure) {
        return std::string("json: ") + failure.what();
    }
    return "";
}

TEST(LocalReviewAnswerTests, FindingsBecomeThreadsAnchoredInTheDiff) {
    auto files = reviewedFiles();
    // An explicit null and a missing `line` both give a thread without a line, and the unknown key
    // `severity` is ignored.
    auto threads = LocalReviewInput::threads(
        answer({finding("src/a.c", "2", " Off by one\t", "Line 2\nreads\tpast the end. "),
                finding("docs/n.md", "null", "Heading", "Vague"),
                R"({"path":"src/a.c","title":"No line key","body":"b","severity":"high"})",
                finding("src/a.c", "4", "Last", "line")}),
        files, AgentKind::codexCLI);
    ASSERT_EQ(threads.size(), 4u);

    const ReviewThread& first = threads[0];
    // IDs count the findings in answer order, from R1 to R4 here.
    EXPECT_EQ(first.id, "R1");
    EXPECT_EQ(first.resolveID, "");
    EXPECT_EQ(first.path, "src/a.c");
    EXPECT_EQ(first.line, 2);
    EXPECT_FALSE(first.isResolved);
    // The path comes first, then the hunk with old number, new number and marked text separated by
    // tabs. A deleted line leaves the new number blank, an added line the old one.
    EXPECT_EQ(first.codeContext,
              "src/a.c\n1\t1\t int a;\n2\t\t-old();\n\t2\t+int b;\n\t3\t+int c;\n3\t4\t return;");
    ASSERT_EQ(first.comments.size(), 1u);
    // Title and body are joined by a blank line and neither is trimmed, as the leading space and
    // the tab show.
    EXPECT_EQ(first.comments[0],
              ReviewThreadComment::make("Codex", " Off by one\t\n\nLine 2\nreads\tpast the end. "));

    EXPECT_EQ(threads[1].id, "R2");
    EXPECT_EQ(threads[1].line, std::nullopt);
    EXPECT_EQ(threads[1].codeContext, "docs/n.md\n\t1\t+# Notes");
    EXPECT_EQ(threads[2].id, "R3");
    EXPECT_EQ(threads[2].line, std::nullopt);
    EXPECT_EQ(threads[3].id, "R4");
    EXPECT_EQ(threads[3].line, 4);

    // The agent kind passed in decides the author: "Claude" here, "Codex" above.
    auto byClaude =
        LocalReviewInput::threads(answer({finding("docs/n.md", "1")}), files, AgentKind::claudeCode);
    ASSERT_EQ(byClaude.size(), 1u);
    EXPECT_EQ(byClaude[0].comments[0].author, "Claude");
    EXPECT_TRUE(LocalReviewInput::threads(R"({"findings":[]})", files, AgentKind::claudeCode).empty());
}

struct AnswerCase {
    const char* name;
    std::string answer;
    std::string error; // empty: accepted
};

TEST(LocalReviewAnswerTests, EveryFindingIsCheckedAndOneBadFindingFailsTheAnswer) {
    auto files = reviewedFiles();
    const std::string good = finding("src/a.c", "3");
    // 50 is the highest count accepted. The copies are identical, so repeated findings are not
    // refused.
    std::vector<std::string> fifty(50, good), fiftyOne(51, good);
    // Valid JSON padded with blanks to exactly the limit, and one byte past it.
    std::string padded = answer({good});
    std::string atLimit = padded + std::string(262144 - padded.size(), ' ');
    // Paths have to match a file of the diff exactly, and those that climb out or are absolute are
    // refused even if the diff lists them. Lines have to lie on the new side: `src/a.c` ends at 4,
    // so 5 is refused. 9223372036854775807 still fits a 64-bit integer and therefore fails as an
    // anchor, not as a decoding error.
    const std::vector<AnswerCase> cases = {
        {"50 findings", answer(fifty), ""},
        {"51 findings", answer(fiftyOne), tooMany},
        {"answer at the size limit", atLimit, ""},
        {"answer one byte past the limit", atLimit + " ", tooMuch},
        {"tab and line feed are allowed", answer({finding("src/a.c", "1", "a\tb", "c\nd")}), ""},
        {"accents and emoji are allowed", answer({finding("src/a.c", "1", "Caf\u00e9 \U0001F600", "ok")}),
         ""},
        {"path with a leading ./", answer({finding("./src/a.c", "1")}), invalidFinding},
        {"path not in the diff", answer({finding("src/b.c", "1")}), invalidFinding},
        {"path differing in case", answer({finding("SRC/a.c", "1")}), invalidFinding},
        {"a .. piece even when the diff has it", answer({finding("../outside", "1")}), invalidFinding},
        {"an absolute path even when the diff has it", answer({finding("/etc/passwd", "1")}), invalidFinding},
        {"blank title", answer({finding("src/a.c", "1", " \n\u2028")}), invalidFinding},
        {"blank body", answer({finding("src/a.c", "1", "t", "\t\n")}), invalidFinding},
        {"carriage return in the body", answer({finding("src/a.c", "1", "t", "a\r\nb")}), invalidFinding},
        {"escape character in the title", answer({finding("src/a.c", "1", "\x1b[31mred")}), invalidFinding},
        {"next line (C1 control) in the body", answer({finding("src/a.c", "1", "t", "a\u0085b")}),
         invalidFinding},
        {"right-to-left override in the title", answer({finding("src/a.c", "1", "a\u202eb")}),
         invalidFinding},
        {"zero-width joiner in an emoji", answer({finding("src/a.c", "1", "\U0001F468\u200D\U0001F469")}),
         invalidFinding},
        {"byte order mark in the body", answer({finding("src/a.c", "1", "t", "\ufeffb")}), invalidFinding},
        {"line 0", answer({finding("src/a.c", "0")}), invalidFinding},
        {"negative line", answer({finding("src/a.c", "-1")}), invalidFinding},
        {"line just past the hunk", answer({finding("src/a.c", "5")}), invalidFinding},
        {"line far outside", answer({finding("src/a.c", "9223372036854775807")}), invalidFinding},
        {"good finding then bad", answer({good, good, finding("src/a.c", "7")}), invalidFinding},
        {"51 findings, the last bad", answer([&] {
             // Both rules are broken here. The expected message shows that the count is checked
             // before the single findings.
             auto list = fifty;
             list.push_back(finding("nope", "1"));
             return list;
         }()),
         tooMany},
    };
    for (const auto& c : cases) {
        std::vector<ReviewThread> threads;
        EXPECT_EQ(error([&] { threads = LocalReviewInput::threads(c.answer, files, AgentKind::codexCLI); }),
                  c.error)
            << c.name;
        // An empty error text shows just that nothing was thrown; this makes sure the findings
        // also came back.
        if (c.error.empty()) {
            EXPECT_FALSE(threads.empty()) << c.name;
        }
    }
}

TEST(LocalReviewAnswerTests, MalformedAnswersFailAsDecodingErrors) {
    auto files = reviewedFiles();
    // Wrong types and missing keys count as decoding errors, unlike well-formed findings with bad
    // content. 9223372036854775808 is one more than a signed 64-bit integer can hold, so it fails
    // here already. Just the "json: " prefix is compared, as the rest is the decoder's wording.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "Here are my findings:"},
        {"truncated", R"({"findings":[{"path":"src/a.c")"},
        {"not an object", R"([])"},
        {"no findings key", R"({"summary":"none"})"},
        {"findings not a list", R"({"findings":{}})"},
        {"finding not an object", R"({"findings":["src/a.c"]})"},
        {"missing title", R"({"findings":[{"path":"src/a.c","line":1,"body":"b"}]})"},
        {"path not text", R"({"findings":[{"path":1,"line":1,"title":"t","body":"b"}]})"},
        {"line as text", answer({finding("src/a.c", "\"1\"")})},
        {"fractional line", answer({finding("src/a.c", "1.5")})},
        {"line past the integer range", answer({finding("src/a.c", "9223372036854775808")})},
        {"line true", answer({finding("src/a.c", "true")})},
        {"invalid UTF-8",
         "{\"findings\":[{\"path\":\"src/a.c\",\"line\":1,\"title\":\"\xff\",\"body\":\"b\"}]}"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_TRUE(error([&] {
                        LocalReviewInput::threads(text, files, AgentKind::claudeCode);
                    }).starts_with("json: "))
            << name;
}

// Stands for a process that has already ended; `limited` marks one whose output passed the limit.
ProcessResult run(std::int32_t status, std::string out, std::string err = "", bool limited = false) {
    ProcessResult result;
    result.status = status;
    result.standardOutput = std::move(out);
    result.standardError = std::move(err);
    result.outputLimitExceeded = limited;
    return result;
}

std::string fixture(const std::string& name) {
    return readFile(std::string(CORVANTA_FIXTURES_DIR) + "/Agents/" + name);
}

TEST(LocalReviewAnswerTests, ReviewOfASuccessfulRunKeepsItsOutputAndFingerprint) {
    auto files = reviewedFiles();
    const std::string output = fixture("codex-review.json");
    ASSERT_FALSE(output.empty());
    auto review =
        LocalReviewInput::review(run(0, output, "warning: x\n"), files, codex, "rev-1", "the prompt");
    // No failure together with no threads means that the reviewer finished and found nothing. Code
    // that reads a review has to look at `failure` to tell this from a run that went wrong.
    EXPECT_EQ(review.failure, std::nullopt);
    EXPECT_TRUE(review.threads.empty());
    EXPECT_EQ(review.reviewer, AgentKind::codexCLI);
    // The review keeps a fingerprint of the snapshot, not its text. It depends on the diff passed
    // in, and failed runs are expected to carry it too.
    EXPECT_EQ(review.snapshot, LocalReviewInput::fingerprint(LocalReviewInput::snapshot(files)));
    EXPECT_EQ(review.snapshot.size(), 44u);
    EXPECT_EQ(review.revision, "rev-1");
    EXPECT_EQ(review.input, "the prompt");
    EXPECT_EQ(review.output, output);
    EXPECT_EQ(review.diagnostics, "warning: x\n");
    EXPECT_TRUE(review.runID.has_value());
    EXPECT_TRUE(review.feedback.empty());
    EXPECT_EQ(review.commentary, "");
    EXPECT_EQ(review.repositoryPath, std::nullopt);
    EXPECT_EQ(review.instructions, std::nullopt);

    // Claude's answer sits under `structured_output` in a result object, whereas Codex prints the
    // bare answer. The runner passed in removes that difference before the findings are read.
    auto found = LocalReviewInput::review(run(0, R"({"type":"result","is_error":false,"structured_output":)" +
                                                     answer({finding("src/a.c", "2")}) + "}"),
                                          files, claude, "rev-2", "");
    EXPECT_EQ(found.failure, std::nullopt);
    ASSERT_EQ(found.threads.size(), 1u);
    EXPECT_EQ(found.threads[0].comments[0].author, "Claude");
    EXPECT_EQ(found.reviewer, AgentKind::claudeCode);
}

// An empty `failure` means that some failure has to be recorded but its wording is left open.
struct FailureCase {
    const char* name;
    const AgentRunner* adapter;
    ProcessResult result;
    std::string failure;
};

TEST(LocalReviewAnswerTests, FailedRunsRecordTheFailureAndNoThreads) {
    auto files = reviewedFiles();
    const std::string goodAnswer = answer({finding("src/a.c", "2")});
    // 1,500 user-perceived characters of three bytes each: "e" and a combining acute accent.
    std::string accents;
    // 4,500 bytes in all. Keeping 1,000 characters keeps 3,000 bytes; counting code points instead
    // would keep half of that, since each accented letter is made of two.
    for (int i = 0; i < 1500; ++i)
        accents += "e\u0301";
    // The explanation after a bad status is looked for in order: standard error unless blank, then
    // what the agent printed, then a pointer to the log. For Claude the printed part is the result
    // text or the joined errors, for Codex the trimmed output. Going over the output limit comes
    // before all of this, so status 137 and "killed" are not mentioned.
    const std::vector<FailureCase> cases = {
        {"output limit exceeded wins over the status", &codex, run(137, goodAnswer, "killed", true),
         "The reviewer exceeded the 256 KiB output limit and was stopped."},
        {"Claude exits with an error text", &claude, run(2, "", "  Invalid API key\n"),
         "Claude exited with status 2.\nInvalid API key"},
        {"Claude's result text when standard error is blank", &claude,
         run(1, R"({"type":"result","is_error":true,"result":"Credit balance is too low"})", " \n"),
         "Claude exited with status 1.\nCredit balance is too low"},
        {"Claude's errors joined", &claude, run(1, R"({"errors":["one","two"]})"),
         "Claude exited with status 1.\none\ntwo"},
        {"Codex's trimmed output", &codex, run(3, "\n  stream error  \n"),
         "Codex exited with status 3.\nstream error"},
        {"nothing to explain", &codex, run(1, " \n"),
         "Codex exited with status 1. Open the review log for details."},
        {"details cut to 1,000 characters", &codex, run(1, "", accents),
         "Codex exited with status 1.\n" + accents.substr(0, 3000)},
        {"invalid UTF-8 in the details is repaired", &claude, run(1, "", "bad \xff\xfe byte"),
         "Claude exited with status 1.\nbad \uFFFD\uFFFD byte"},
        {"successful Claude run without a structured answer", &claude, run(0, fixture("claude-version.txt")),
         ""},
        {"Claude's answer outside the schema", &claude, run(0, fixture("claude-review.json")), ""},
        {"Codex answer that is not JSON", &codex, run(0, "I found nothing."), ""},
        {"too many findings", &codex, run(0, answer(std::vector<std::string>(51, finding("src/a.c", "2")))),
         tooMany},
        {"a bad anchor", &codex, run(0, answer({finding("src/a.c", "2"), finding("src/a.c", "0")})),
         invalidFinding},
    };
    for (const auto& c : cases) {
        auto review = LocalReviewInput::review(c.result, files, *c.adapter, "rev", "in");
        // Has to end the test on failure, because the following checks dereference the optional.
        ASSERT_TRUE(review.failure.has_value()) << c.name;
        if (!c.failure.empty()) {
            EXPECT_EQ(*review.failure, c.failure) << c.name;
        }
        // The text may quote raw process output, so it is checked to be valid UTF-8 even where the
        // input was not: the bytes ff and fe each turn into one U+FFFD.
        EXPECT_TRUE(utf8::isValid(*review.failure)) << c.name;
        EXPECT_TRUE(review.threads.empty()) << c.name;
        // The output is kept for failed runs as well, with invalid bytes replaced.
        EXPECT_EQ(review.output, utf8::sanitized(c.result.standardOutput)) << c.name;
        EXPECT_EQ(review.diagnostics, utf8::sanitized(c.result.standardError)) << c.name;
        EXPECT_EQ(review.reviewer, c.adapter->kind()) << c.name;
        EXPECT_EQ(review.snapshot, LocalReviewInput::fingerprint(LocalReviewInput::snapshot(files)))
            << c.name;
    }
    // The adapters' and the decoder's own messages pass through unchanged.
    EXPECT_EQ(LocalReviewInput::review(run(0, "not json"), files, claude, "", "").failure,
              error([] { claude.reviewOutput("not json"); }).substr(6));
    // Exit status 0 alone is not enough: this output reports an error and holds no structured
    // answer.
    EXPECT_EQ(LocalReviewInput::review(run(0, R"({"type":"result","is_error":true})"), files, claude, "", "")
                  .failure,
              "Claude did not return a completed structured review.");
}

TEST(LocalReviewAnswerTests, StoredOutputIsBoundedWithoutCuttingACharacter) {
    auto files = reviewedFiles();
    // A two-byte character straddles the 262,144th byte.
    std::string output = std::string(262143, 'a') + "\u00e9" + std::string(300000 - 262145, 'b');
    ASSERT_EQ(output.size(), 300000u);
    auto review = LocalReviewInput::review(run(1, output, std::string(262144, 'e')), files, codex, "", "");
    // The half character becomes U+FFFD and a marker line follows, so the stored text ends up
    // slightly longer than the limit itself.
    EXPECT_EQ(review.output, std::string(262143, 'a') + "\uFFFD\n[Output truncated]");
    // Exactly at the limit nothing is cut and no marker is added.
    EXPECT_EQ(review.diagnostics, std::string(262144, 'e'));
    // The failure's details come from standard error: 1,000 characters of it.
    EXPECT_EQ(review.failure, "Codex exited with status 1.\n" + std::string(1000, 'e'));

    // The text is not JSON either, yet the size message is expected: the length is checked before
    // parsing. The stored output is cut, but the check sees the full length.
    auto huge = LocalReviewInput::review(run(0, std::string(300000, 'x')), files, codex, "", "");
    EXPECT_EQ(huge.failure, tooMuch);
    EXPECT_EQ(huge.output, std::string(262144, 'x') + "\n[Output truncated]");
}

// The review command of each tool through its stand-in in a real shell, its output read as a review.
TEST(LocalReviewAnswerTests, ReviewReadsWhatTheStandInsPrint) {
    AgentStandIns standIns;
    auto files = reviewedFiles();
    std::string promptFile = standIns.folder / "prompt.txt", schemaFile = standIns.folder / "schema.json";
    std::string answerFile = standIns.folder / "answer.json";
    // The review command receives paths rather than texts, so prompt and schema have to be on disk
    // before it is built and run.
    writeFile(promptFile, LocalReviewInput::prompt(LocalReviewInput::instructions,
                                                   LocalReviewInput::snapshot(files), "", ""));
    writeFile(schemaFile, std::string(LocalReviewInput::schema));
    writeFile(answerFile, answer({finding("docs/n.md", "1", "Title", "Why")}));

    auto result = standIns.run("sh", codex.reviewCommand("codex", promptFile, schemaFile, {}),
                               {{"CORVANTA_FAKE_AGENT_OUTPUT", answerFile}});
    auto review = LocalReviewInput::review(result, files, codex, "rev", readFile(promptFile));
    EXPECT_EQ(review.failure, std::nullopt);
    ASSERT_EQ(review.threads.size(), 1u);
    EXPECT_EQ(review.threads[0].comments[0].body, "Title\n\nWhy");
    // Shows that the prompt reaches the tool through standard input, unchanged.
    EXPECT_EQ(standIns.standardInput(), readFile(promptFile));

    result = standIns.run("sh", claude.reviewCommand("claude", promptFile, schemaFile, {}),
                          {{"CORVANTA_FAKE_AGENT_FIXTURES", std::string(CORVANTA_FIXTURES_DIR) + "/Agents"},
                           {"CORVANTA_FAKE_AGENT_STATUS", "2"}});
    review = LocalReviewInput::review(result, files, claude, "rev", "");
    EXPECT_EQ(review.failure, "Claude exited with status 2.\nReviewed the change.");
    EXPECT_EQ(review.output, fixture("claude-review.json"));
}

} // namespace
