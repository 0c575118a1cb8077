// The diff parser and the reverse patches built from its files. Any text parses; the files it yields,
// written back as a diff (names quoted as git quotes them), parse to the same files; and a reverse
// patch for any selection keeps the worktree's side of each hunk and gives back exactly the selected
// lines.

#include "CorvantaDomain/Diffs/DiffParser.h"
#include "CorvantaDomain/Diffs/GitPathQuoting.h"
#include "CorvantaDomain/Diffs/PatchBuilder.h"
#include "Fuzz/FuzzSupport.h"

#include <fmt/format.h>

using namespace corvanta;

namespace {

char marker(DiffLine::Kind kind) {
    switch (kind) {
    case DiffLine::Kind::addition:
        return '+';
    case DiffLine::Kind::deletion:
        return '-';
    case DiffLine::Kind::context:
        return ' ';
    }
    return ' ';
}

std::string written(const std::vector<DiffFile>& files) {
    std::string text;
    for (const auto& file : files) {
        // Names as git writes them: quoted where they hold line ends, quotes and the like.
        const auto oldName = gitpath::quoted("a/" + file.path);
        const auto newName = gitpath::quoted("b/" + file.path);
        text += fmt::format("diff --git {} {}\n", oldName, newName);
        // The extended header: what the file is beside its lines.
        if (file.change == DiffFile::Change::added) {
            if (!file.newMode.empty())
                text += fmt::format("new file mode {}\n", file.newMode);
        } else if (file.change == DiffFile::Change::deleted) {
            if (!file.oldMode.empty())
                text += fmt::format("deleted file mode {}\n", file.oldMode);
        } else if (!file.oldMode.empty() && file.oldMode == file.newMode) {
            text += fmt::format("index 0..0 {}\n", file.oldMode);
        } else {
            if (!file.oldMode.empty())
                text += fmt::format("old mode {}\n", file.oldMode);
            if (!file.newMode.empty())
                text += fmt::format("new mode {}\n", file.newMode);
        }
        if (file.oldPath) {
            const char* word = file.change == DiffFile::Change::copied ? "copy" : "rename";
            text += fmt::format("{} from {}\n{} to {}\n", word, gitpath::quoted(*file.oldPath), word,
                                gitpath::quoted(file.path));
        }
        if (file.isBinary)
            text += fmt::format("Binary files {} and {} differ\n", oldName, newName);
        text += file.isNew ? std::string("--- /dev/null\n") : fmt::format("--- {}\n", oldName);
        text += file.change == DiffFile::Change::deleted && !file.isNew ? std::string("+++ /dev/null\n")
                                                                        : fmt::format("+++ {}\n", newName);
        for (const auto& hunk : file.hunks) {
            text += fmt::format("@@ -{},{} +{},{} @@\n", hunk.oldStart, hunk.lines.size(), hunk.newStart,
                                hunk.lines.size());
            for (const auto& line : hunk.lines)
                text += marker(line.kind) + line.content + '\n';
        }
    }
    return text;
}

// The line texts of one side of a hunk, in order.
std::vector<std::string> side(const DiffHunk& hunk, DiffLine::Kind skipped) {
    std::vector<std::string> texts;
    for (const auto& line : hunk.lines)
        if (line.kind != skipped)
            texts.push_back(line.content);
    return texts;
}

// The two counts of a "@@ -a,b +c,d @@" header.
std::pair<std::int64_t, std::int64_t> headerCounts(std::string_view header) {
    auto count = [&](char sign) {
        auto at = header.find(std::string(" ") + sign);
        auto comma = header.find(',', at);
        return std::stoll(std::string(header.substr(comma + 1, header.find(' ', comma) - comma - 1)));
    };
    return {count('-'), count('+')};
}

void checkReversePatch(const DiffFile& file, std::uint32_t seed) {
    DiffSelectionSet selection;
    std::vector<bool> hunkHasChange(file.hunks.size(), false);
    for (std::size_t h = 0; h < file.hunks.size(); ++h)
        for (std::size_t l = 0; l < file.hunks[h].lines.size(); ++l) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 != 0)
                continue;
            selection.insert({static_cast<std::int64_t>(h), static_cast<std::int64_t>(l)});
            if (file.hunks[h].lines[l].kind != DiffLine::Kind::context)
                hunkHasChange[h] = true;
        }
    auto patch = PatchBuilder::reversePatch(file, selection);
    auto changed = static_cast<std::size_t>(std::count(hunkHasChange.begin(), hunkHasChange.end(), true));
    FUZZ_CHECK(patch.has_value() == (changed > 0));
    if (!patch)
        return;

    auto parsed = DiffParser::parse(*patch);
    FUZZ_CHECK(parsed.size() == 1);
    FUZZ_CHECK(parsed[0].path == file.path);
    FUZZ_CHECK(parsed[0].hunks.size() == changed);

    auto patchLines = fuzz::lines(*patch);
    std::size_t headerAt = 0;
    std::size_t next = 0;
    for (std::size_t h = 0; h < file.hunks.size(); ++h) {
        if (!hunkHasChange[h])
            continue;
        const DiffHunk& original = file.hunks[h];
        const DiffHunk& reversed = parsed[0].hunks[next++];
        // The worktree holds the new side: the patch's new side is exactly that.
        FUZZ_CHECK(side(reversed, DiffLine::Kind::deletion) == side(original, DiffLine::Kind::deletion));
        FUZZ_CHECK(reversed.oldStart == original.newStart && reversed.newStart == original.newStart);
        // Undone, it leaves the new side without the selected additions and with the selected deletions.
        std::vector<std::string> expected;
        for (std::size_t l = 0; l < original.lines.size(); ++l) {
            const auto& line = original.lines[l];
            bool selected = selection.contains({static_cast<std::int64_t>(h), static_cast<std::int64_t>(l)});
            if (line.kind == DiffLine::Kind::context ||
                (line.kind == DiffLine::Kind::addition && !selected) ||
                (line.kind == DiffLine::Kind::deletion && selected))
                expected.push_back(line.content);
        }
        FUZZ_CHECK(side(reversed, DiffLine::Kind::addition) == expected);
        // The header counts what the hunk holds, or git refuses the patch.
        while (headerAt < patchLines.size() && !patchLines[headerAt].starts_with("@@ "))
            ++headerAt;
        FUZZ_CHECK(headerAt < patchLines.size());
        auto [oldCount, newCount] = headerCounts(patchLines[headerAt++]);
        FUZZ_CHECK(oldCount == static_cast<std::int64_t>(expected.size()));
        FUZZ_CHECK(newCount == static_cast<std::int64_t>(side(original, DiffLine::Kind::deletion).size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);
    auto files = DiffParser::parse(text);

    for (const auto& file : files) {
        std::int64_t additions = 0, deletions = 0;
        for (const auto& hunk : file.hunks)
            for (const auto& line : hunk.lines) {
                FUZZ_CHECK(line.content.find('\n') == std::string::npos);
                additions += line.kind == DiffLine::Kind::addition;
                deletions += line.kind == DiffLine::Kind::deletion;
            }
        FUZZ_CHECK(file.additions == additions && file.deletions == deletions);
    }

    // The files written back as a diff read as the same files.
    FUZZ_CHECK(DiffParser::parse(written(files)) == files);

    std::uint32_t seed = size > 0 ? data[0] : 0;
    for (const auto& file : files)
        checkReversePatch(file, seed++);
    return 0;
}
