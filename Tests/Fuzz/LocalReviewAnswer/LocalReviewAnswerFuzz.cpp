// The reviewer's answer is hostile. Reading it never crashes and fails only with the reader's own
// errors; whatever reaches a review is valid UTF-8 and survives the state document's round trip; an
// accepted answer reads the same once re-encoded; a failed run keeps no findings.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

namespace {

// Built once, so the references threads() gets stay good for the whole run. The "c\xff" line is
// not valid UTF-8, which makes any code context quoted from it a test of the check in
// checkThreads. The last file has no hunks at all.
const std::vector<DiffFile>& files() {
    using K = DiffLine::Kind;
    static const std::vector<DiffFile> value = {
        DiffFile("src/a.c", {DiffHunk{1, 1, {{K::context, "a"}, {K::deletion, "b"}, {K::addition, "c\xff"}}},
                             DiffHunk{40, 41, {{K::addition, "d"}, {K::context, "e"}}}}),
        DiffFile("n", {DiffHunk{0, 1, {{K::addition, "x"}}}}, true), DiffFile("empty", {})};
    return value;
}

// Ids run from "R1" without gaps in list order, so a dropped finding must not use up a number. A
// thread may have no line, but a line it has counts from 1.
void checkThreads(const std::vector<ReviewThread>& threads) {
    for (std::size_t n = 0; n < threads.size(); ++n) {
        const auto& thread = threads[n];
        FUZZ_CHECK(thread.id == "R" + std::to_string(n + 1));
        FUZZ_CHECK(utf8::isValid(thread.path) && utf8::isValid(thread.codeContext.value_or("")));
        FUZZ_CHECK(thread.comments.size() == 1 && utf8::isValid(thread.comments[0].body));
        FUZZ_CHECK(!thread.line || *thread.line >= 1);
    }
}

// The review as the state document stores it, read back.
void checkStored(const LocalReview& review) {
    for (const auto* text : {&review.output, &review.diagnostics, &review.failure})
        FUZZ_CHECK(utf8::isValid(text->value_or("")));
    FUZZ_CHECK(!review.failure || review.threads.empty());
    FUZZ_CHECK(localReviewFromJson(json::parse(json::dump(toJson(review)))) == review);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ClaudeCodeRunner claude;
    static const CodexRunner codex;
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    auto text = fuzz::text(data + 1, size - 1);
    const AgentKind reviewer = mode & 1 ? AgentKind::codexCLI : AgentKind::claudeCode;

    std::optional<std::vector<ReviewThread>> threads;
    // Only these two error types count as a refusal. Any other exception leaves the fuzz target
    // and ends the run as a crash.
    try {
        threads = LocalReviewInput::threads(text, files(), reviewer);
    } catch (const SessionServiceError&) {
    } catch (const JsonError&) {
    }
    if (threads) {
        checkThreads(*threads);
        // Parsed outside the try on purpose: text that gave threads must itself be JSON, so a
        // JsonError here is a failure.
        auto reencoded = json::dump(json::parse(text));
        FUZZ_CHECK(LocalReviewInput::threads(reencoded, files(), reviewer) == *threads);
    }

    ProcessResult result;
    // The status is zero when bits 1 and 2 of the mode are clear, otherwise all bits above the
    // lowest: 0x02 gives 1, 0x0A gives 5, 0x08 gives 0.
    result.status = (mode >> 1) & 3 ? static_cast<std::int32_t>(mode >> 1) : 0;
    result.outputLimitExceeded = mode == 0xff;
    result.standardOutput = std::string(text);
    result.standardError = mode & 0x80 ? std::string(text) : std::string();
    const AgentRunner& adapter = mode & 1 ? static_cast<const AgentRunner&>(codex) : claude;
    auto review = LocalReviewInput::review(result, files(), adapter, "rev", std::string(text));
    checkStored(review);
    if (result.status == 0 && !result.outputLimitExceeded && reviewer == AgentKind::codexCLI) {
        // After a clean exit exactly one of the two holds: the review failed or the answer gave
        // threads.
        FUZZ_CHECK(review.failure.has_value() != threads.has_value());
        if (threads)
            FUZZ_CHECK(review.threads == *threads);
    }
    return 0;
}
