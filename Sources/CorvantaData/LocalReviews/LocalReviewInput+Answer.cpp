/*
 * Turns a finished reviewer run into a stored review. `review` settles on a failure text for a
 * stopped or failed run, and otherwise hands the adapter's answer to `threads`. That decodes every
 * finding first, then checks each against the diff and builds its thread. One bad finding throws,
 * which `review` catches and records as the failure, so a review never holds part of an answer.
 */
#include "CorvantaData/Agents/AgentRunner.h"
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <exception>
#include <unicode/uchar.h>

namespace corvanta::LocalReviewInput {

namespace {

// A finding as decoded, with nothing checked yet: `anchoredFile` decides whether it may become a
// thread.
struct Finding {
    std::string path;
    // New-side line number; none makes it a file-level finding.
    std::optional<std::int64_t> line;
    std::string title;
    std::string body;
};

Finding findingFromJson(const Json& value) {
    const Json& object = json::asObject(value, "finding");
    return {json::requireString(object, "path"), json::optionalInt(object, "line"),
            json::requireString(object, "title"), json::requireString(object, "body")};
}

constexpr std::string_view invalidFinding =
    "The reviewer returned an invalid finding or an anchor outside the diff.";

// Tab and line feed pass because a body may span lines. Carriage return is a control character and
// is refused, as are invisible format characters such as U+202E, which can reorder the text shown.
bool isControlOrFormat(char32_t c) {
    if (c == U'\t' || c == U'\n')
        return false;
    auto category = u_charType(static_cast<UChar32>(c));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// Only a whole component counts: "a/../b" is refused, while "a..b/c" passes.
bool escapesWorktree(std::string_view path) {
    if (path.starts_with('/'))
        return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        // After the last component `end` is the path's size, so this steps past it and ends the
        // loop.
        start = end + 1;
    }
    return false;
}

// The file the finding is anchored in, or none when any check fails.
const DiffFile* anchoredFile(const Finding& finding, const std::vector<DiffFile>& files) {
    // Paths are compared byte for byte, without normalising, so the reviewer has to repeat the
    // path as supplied.
    auto match = std::find_if(files.begin(), files.end(),
                              [&](const DiffFile& file) { return file.path == finding.path; });
    if (match == files.end() || escapesWorktree(finding.path))
        return nullptr;
    if (unicode::trimmed(finding.title).empty() || unicode::trimmed(finding.body).empty())
        return nullptr;
    for (const std::string* text : {&finding.path, &finding.title, &finding.body})
        if (!utf8::isValid(*text) || unicode::anyCodePoint(*text, isControlOrFormat))
            return nullptr;
    // A line must be positive and fall in one of the file's hunks; a finding without a line skips
    // both tests.
    if (finding.line && (*finding.line < 1 || !match->hunkIndex(finding.line)))
        return nullptr;
    // Points into the caller's vector, so it is valid only while `files` is unchanged.
    return &*match;
}

std::string reviewerName(AgentKind kind) {
    return kind == AgentKind::codexCLI ? "Codex" : "Claude";
}

// Stored process output: at most 256 KiB, valid UTF-8, with a note when it was cut.
std::string bounded(std::string_view text) {
    if (text.size() <= sizeLimit)
        return utf8::sanitized(text);
    // Sanitizing comes after the cut, which may fall inside a multi-byte character.
    return utf8::sanitized(text.substr(0, sizeLimit)) + "\n[Output truncated]";
}

// The first 1,000 user-perceived characters.
std::string_view firstCharacters(std::string_view text) {
    auto boundaries = unicode::graphemeBoundaries(text);
    // Entry n is the byte offset where the nth character ends, so five characters give six entries
    // and the whole text is kept. The view points into `text`: a caller passing a temporary must
    // copy the result within the same statement.
    return text.substr(0, boundaries[std::min<std::size_t>(1000, boundaries.size() - 1)]);
}

std::string failureDescription(const std::exception& error) {
    if (const auto* sessionError = dynamic_cast<const SessionServiceError*>(&error))
        return sessionError->message();
    return error.what();
}

} // namespace

std::vector<ReviewThread> threads(std::string_view answer, const std::vector<DiffFile>& files,
                                  AgentKind reviewer) {
    // Measured on the raw bytes, before any parsing work is spent on them.
    if (answer.size() > sizeLimit)
        throw SessionServiceError("The reviewer returned too much text. Review a smaller scope.");
    // `result` and `list` refer into this value, so it has to outlive them.
    Json document = json::parse(answer);
    const Json& result = json::asObject(document, "answer");
    const Json& list = json::asArray(json::require(result, "findings"), "findings");
    // Checked before each finding is read, so a huge list costs nothing.
    if (list.size() > findingLimit)
        throw SessionServiceError("The reviewer returned too many findings. Review a smaller scope.");
    std::vector<Finding> findings;
    findings.reserve(list.size());
    // Decoding all findings before anchoring any means a malformed last finding is reported ahead
    // of a bad anchor in the first.
    for (const Json& item : list)
        findings.push_back(findingFromJson(item));

    std::vector<ReviewThread> out;
    out.reserve(findings.size());
    for (std::size_t n = 0; n < findings.size(); ++n) {
        const Finding& finding = findings[n];
        const DiffFile* file = anchoredFile(finding, files);
        if (!file)
            throw SessionServiceError(std::string(invalidFinding));
        // None only for a file without hunks, which a file-level finding can still name.
        auto codeContext = context(*file, finding.line);
        // Diff text comes from the worktree and may hold bytes that are not UTF-8.
        if (codeContext)
            codeContext = utf8::sanitized(*codeContext);
        // Numbering follows the answer's order from R1, without gaps, since a refused finding ends
        // the whole call.
        out.push_back(ReviewThread::make(
            "R" + std::to_string(n + 1), finding.path, finding.line, false,
            {ReviewThreadComment::make(reviewerName(reviewer), finding.title + "\n\n" + finding.body)},
            std::string(), std::move(codeContext)));
    }
    return out;
}

LocalReview review(const ProcessResult& result, const std::vector<DiffFile>& files,
                   const AgentRunner& adapter, const std::string& revision, const std::string& input) {
    std::vector<ReviewThread> found;
    std::optional<std::string> failure;
    try {
        // Tested before the status, so a run stopped at the limit is reported as that, whatever
        // status it ended with.
        if (result.outputLimitExceeded) {
            failure = "The reviewer exceeded the 256 KiB output limit and was stopped.";
        } else if (result.status != 0) {
            // Standard error is preferred; the adapter is asked to find a reason in standard
            // output only when this is blank.
            std::string details(unicode::trimmed(result.standardError));
            if (details.empty())
                details = adapter.reviewFailure(result.standardOutput);
            std::string text =
                reviewerName(adapter.kind()) + " exited with status " + std::to_string(result.status) + ".";
            if (details.empty())
                text += " Open the review log for details.";
            else
                text += "\n" + std::string(firstCharacters(utf8::sanitized(details)));
            failure = std::move(text);
        } else {
            // An exception from here lands in the catch below and becomes the failure text.
            found = threads(adapter.reviewOutput(result.standardOutput), files, adapter.kind());
        }
    } catch (const std::exception& error) {
        failure = failureDescription(error);
    }
    if (failure) {
        found.clear();
        // Exception texts and process details pass through here too, so the stored failure is
        // valid UTF-8.
        failure = bounded(*failure);
    }

    // The fingerprint is taken from the same snapshot format the prompt uses, so it changes when a
    // path, line number or line of the diff does.
    LocalReview out(adapter.kind(), fingerprint(snapshot(files)), revision, std::move(found));
    // The prompt carries worktree text, which need not be UTF-8; the record holds what the state keeps.
    out.input = utf8::sanitized(input);
    // Output and diagnostics are kept for successful runs as well.
    out.output = bounded(result.standardOutput);
    out.diagnostics = bounded(result.standardError);
    out.failure = std::move(failure);
    return out;
}

} // namespace corvanta::LocalReviewInput
