#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Git/GitInput.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Kit/Utf8.h"

#include <algorithm>
#include <limits>

namespace corvanta {

namespace {

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Pieces between runs of white space (Unicode White_Space, line ends included).
std::vector<std::string> whiteSpaceSeparated(std::string_view text) {
    std::vector<std::string> pieces;
    std::u32string piece;
    for (char32_t c : utf8::decode(text)) {
        if (!unicode::isWhiteSpace(c)) {
            piece += c;
            continue;
        }
        if (!piece.empty())
            pieces.push_back(utf8::encode(piece));
        piece.clear();
    }
    if (!piece.empty())
        pieces.push_back(utf8::encode(piece));
    return pieces;
}

} // namespace

bool GitClient::isDirty(const std::string& worktreePath) const {
    // A submodule counts by the commit checked out in it: git looking inside one for changes would
    // read its folders anew, past the configuration check.
    auto output = quiet({"status", "--porcelain", "--no-renames", "--ignore-submodules=dirty"}, worktreePath);
    return output && !output->empty();
}

std::optional<GitClient::AheadBehind> GitClient::aheadBehind(const std::string& worktreePath,
                                                             const std::string& baseRef) const {
    if (!gitinput::isValidRevision(baseRef))
        return std::nullopt;
    auto output = quiet({"rev-list", "--left-right", "--count", baseRef + "...HEAD"}, worktreePath);
    if (!output)
        return std::nullopt;
    std::vector<std::int64_t> counts;
    for (const auto& piece : whiteSpaceSeparated(*output))
        if (auto value = integer(piece))
            counts.push_back(*value);
    if (counts.size() < 2)
        return std::nullopt;
    return AheadBehind{counts[1], counts[0]};
}

std::optional<std::string> GitClient::trackedFile(const std::string& worktreePath,
                                                  const std::string& path) const {
    ProcessResult result;
    try {
        result = git({"cat-file", "blob", "HEAD:" + path}, worktreePath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A file that is not UTF-8 (an image, say) has no text to compare lines with; one that holds
    // U+FFFD as a character is text like any other.
    if (!result.succeeded() || result.standardOutput.empty() || result.standardOutputReplaced)
        return std::nullopt;
    return std::move(result.standardOutput);
}

LineNumberSet GitClient::changedLineNumbers(const std::string& worktreePath, const std::string& file) const {
    // The file name is a name, never a pathspec that could stand for other files.
    try {
        auto result = git({"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "HEAD",
                           "--unified=0", "--", file},
                          worktreePath, {{"GIT_LITERAL_PATHSPECS", "1"}});
        return changedLines(result.standardOutput);
    } catch (const std::exception&) {
        return {};
    }
}

LineNumberSet GitClient::changedLines(std::string_view unifiedDiff) {
    LineNumberSet changed;
    for (const auto& line : lines(unifiedDiff)) {
        if (!line.starts_with("@@"))
            continue;
        auto pieces = splitDroppingEmpty(line, ' ');
        auto newSide =
            std::find_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.starts_with('+'); });
        if (newSide == pieces.end())
            continue;
        auto parts = splitDroppingEmpty(std::string_view(*newSide).substr(1), ',');
        if (parts.empty())
            continue;
        auto start = integer(parts[0]);
        if (!start)
            continue;
        std::int64_t count = 1;
        if (parts.size() > 1)
            count = integer(parts[1]).value_or(1);
        // Git never prints a negative count; such a header says nothing we can use. Each new-side
        // line of a hunk without context is printed in the diff, so a count beyond its size is
        // made up, and so is a range past the largest line number.
        if (count < 0 || static_cast<std::uint64_t>(count) > unifiedDiff.size() ||
            (count > 0 && *start > std::numeric_limits<std::int64_t>::max() - (count - 1)))
            continue;
        if (count == 0) {
            changed.insert(std::max<std::int64_t>(*start, 1));
            continue;
        }
        changed.insert(*start, *start + (count - 1));
    }
    return changed;
}

std::int64_t GitClient::lastCommitDate(const std::string& worktreePath) const {
    return integer(trimmed(lenient({"log", "-1", "--format=%ct"}, worktreePath))).value_or(0);
}

std::optional<std::int64_t> GitClient::upstreamCount(const std::string& range,
                                                     const std::string& worktreePath) const {
    auto output = quiet({"rev-list", "--count", range}, worktreePath);
    if (!output)
        return std::nullopt;
    return integer(trimmed(*output));
}

std::optional<std::int64_t> GitClient::aheadOfUpstream(const std::string& worktreePath) const {
    return upstreamCount("@{upstream}..HEAD", worktreePath);
}

std::optional<std::int64_t> GitClient::behindUpstream(const std::string& worktreePath) const {
    return upstreamCount("HEAD..@{upstream}", worktreePath);
}

} // namespace corvanta
