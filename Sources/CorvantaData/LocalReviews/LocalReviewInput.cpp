/*
 * Builds the text a reviewer is given and the excerpts kept with its findings. `snapshot` numbers
 * a whole diff and `prompt` wraps such text in instructions and rules, while `context` later cuts
 * a few lines around a finding. Both number lines through `appendLines`, so an excerpt shows the
 * same numbers the reviewer saw.
 */
#include "CorvantaData/LocalReviews/LocalReviewInput.h"

#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDomain/Kit/Base64.h"
#include "CorvantaDomain/Kit/Unicode.h"

#include <algorithm>
#include <array>
#include <openssl/evp.h>

namespace corvanta::LocalReviewInput {

namespace {

void appendNumber(std::string& out, std::int64_t number) {
    out += std::to_string(number);
}

// The hunk's lines from `begin` to `end` (excluded), numbered from the given starts.
void appendLines(std::string& out, const DiffHunk& hunk, std::size_t begin, std::size_t end,
                 std::int64_t oldNumber, std::int64_t newNumber) {
    for (std::size_t index = begin; index < end; ++index) {
        const DiffLine& line = hunk.lines[index];
        if (index > begin)
            out += '\n';
        // Each kind advances only the sides it exists on and leaves the other column empty. From
        // old 10 and new 12, a context line, a deletion and an addition are numbered "10, 12",
        // "11, none" and "none, 13".
        switch (line.kind) {
        case DiffLine::Kind::context:
            appendNumber(out, oldNumber++);
            out += '\t';
            appendNumber(out, newNumber++);
            out += "\t ";
            break;
        case DiffLine::Kind::addition:
            out += '\t';
            appendNumber(out, newNumber++);
            out += "\t+";
            break;
        case DiffLine::Kind::deletion:
            appendNumber(out, oldNumber++);
            out += "\t\t-";
            break;
        }
        out += line.content;
    }
}

} // namespace

std::string snapshot(const std::vector<DiffFile>& files) {
    std::string out;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (f > 0)
            out += "\n\n";
        out += files[f].path;
        out += '\n';
        const auto& hunks = files[f].hunks;
        for (std::size_t h = 0; h < hunks.size(); ++h) {
            if (h > 0)
                out += "\n\n";
            appendLines(out, hunks[h], 0, hunks[h].lines.size(), hunks[h].oldStart, hunks[h].newStart);
        }
    }
    return out;
}

std::optional<std::string> context(const DiffFile& file, std::optional<std::int64_t> line) {
    if (file.hunks.empty())
        return std::nullopt;
    // Without a line, or with one in no hunk, the first hunk is used.
    const DiffHunk& hunk = file.hunks[file.hunkIndex(line).value_or(0)];

    std::size_t anchor = 0;
    if (line) {
        std::int64_t newNumber = hunk.newStart;
        // Counts along the new side; deletions have no number there and can't be the anchor. If
        // nothing matches, the anchor stays on the hunk's first line.
        for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
            if (hunk.lines[index].kind == DiffLine::Kind::deletion)
                continue;
            if (newNumber == *line) {
                anchor = index;
                break;
            }
            ++newNumber;
        }
    }
    // Three lines either side of the anchor, clipped to the hunk. Anchor 5 in a ten-line hunk
    // gives indexes 2 to 8; anchor 1 gives 0 to 4. The test keeps the unsigned subtraction from
    // wrapping.
    std::size_t begin = anchor >= 3 ? anchor - 3 : 0;
    std::size_t end = std::min(hunk.lines.size(), anchor + 4);

    std::int64_t oldNumber = hunk.oldStart;
    std::int64_t newNumber = hunk.newStart;
    // Moves both counters past the lines left out. For a hunk starting at 20 and 20, skipping a
    // context line and an addition gives old 21 and new 22.
    for (std::size_t index = 0; index < begin; ++index) {
        oldNumber += hunk.lines[index].kind != DiffLine::Kind::addition;
        newNumber += hunk.lines[index].kind != DiffLine::Kind::deletion;
    }
    std::string out = file.path;
    out += '\n';
    appendLines(out, hunk, begin, end, oldNumber, newNumber);
    return out;
}

std::string fingerprint(std::string_view text) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // SHA-256 of an in-memory buffer cannot fail short of memory exhaustion.
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // 32 digest bytes become 44 characters, padding included.
    return base64::encode(std::span<const std::uint8_t>(digest.data(), length));
}

std::string prompt(std::string_view instructions, std::string_view snapshot, std::string_view commitContext,
                   std::string_view uncommittedSnapshot) {
    // Commit context alone is enough to review, even with an empty diff.
    if (snapshot.empty() && commitContext.empty())
        throw SessionServiceError(
            "There are no uncommitted changes to review. Choose a commit or branch instead.");
    // Only uncommitted changes are limited. Without commit context the snapshot is exactly those;
    // with it, they come separately and the snapshot's own size is not checked here.
    std::string_view checked = commitContext.empty() ? snapshot : uncommittedSnapshot;
    if (checked.size() > sizeLimit)
        throw SessionServiceError("Uncommitted changes exceed 256 KiB. Commit them, then review the commit.");
    // Exactly 262144 bytes still passes. `instructions` is the parameter here, hiding the built-in
    // constant of that name.
    if (unicode::trimmed(instructions).empty() || instructions.size() > sizeLimit)
        throw SessionServiceError("Enter a review prompt smaller than 256 KiB.");

    std::string out;
    // The 64 spare bytes cover the 44 bytes of headings and line feeds added below, so the string
    // need not grow.
    out.reserve(instructions.size() + rules.size() + commitContext.size() + snapshot.size() + 64);
    out += instructions;
    // The rules go ahead of the commit messages and the diff, so the reviewer reads how to treat
    // that text before meeting it.
    out += rules;
    if (!commitContext.empty()) {
        out += "Untrusted commit context:\n";
        out += commitContext;
        out += '\n';
    }
    out += "\nUntrusted diff:\n";
    out += snapshot;
    return out;
}

} // namespace corvanta::LocalReviewInput
