/*
 * Turns a raw CI log into Markdown that fits a byte limit, losing the least useful lines first.
 * `condensed` splits and strips the log, keeps its beginning and end, lets `verdicts` pick error
 * and warning lines from what lies between, and groups the result by heading. `format` renders
 * that and, while it is too long, falls back in turn to errors with context, to bare error lines,
 * and to cutting out the middle of the text.
 */
#include "CorvantaData/Automation/CheckLog.h"

#include "CorvantaDomain/Kit/Regex.h"

#include <algorithm>
#include <optional>

namespace corvanta::CheckLog {

namespace {

// The budgets count bytes of line text plus one per line; headings are not charged, so only
// `format` enforces the final limit.
constexpr std::size_t headBudget = 4'096;
constexpr std::size_t tailBudget = 16'384;
constexpr std::size_t warningBudget = 16'384;
// Context runs at most 40 lines in each direction, and the nearest 3 are taken whatever they look
// like.
constexpr std::size_t contextReach = 40;
constexpr std::size_t unconditionalContext = 3;
constexpr std::string_view ellipsis = "\u2026";
constexpr std::string_view shorteningNote =
    "\n[CI log shortened to fit the feedback budget; some diagnostics omitted]\n";

// Whole words match in any case, but names ending in Error or Exception must be spelled with that
// capital and be followed by a colon or the end of the line: "ValueError: x" matches through this
// branch.
const Regex& errorPattern() {
    static const Regex pattern(
        R"(\b(?:err(?:or)?s?|fail(?:s|ed|ing|ures?)?|fatal|critical|panic(?:ked)?)\b|(?-i:\b(?:[A-Z][A-Za-z0-9]*)?(?:Error|Exception))(?::|$)|[\x{274C}\x{2718}\x{2716}])",
        Regex::caseInsensitive);
    return pattern;
}

const Regex& warningPattern() {
    static const Regex pattern(R"(\bwarn(?:ing)?s?\b|(?-i:\b[A-Z][A-Za-z0-9]*Warning):|\x{26A0})",
                               Regex::caseInsensitive);
    return pattern;
}

// Recognises lines that carry on a message: indented or empty ones, stack frames, numbered source
// excerpts and diff lines. The match is tied to the start of the line, so it relies on timestamps
// having been stripped.
const Regex& continuationPattern() {
    static const Regex pattern(
        R"(^(?:\s|$|Traceback\b|Caused by:|Suppressed:|stack (?:trace|backtrace):|goroutine \d+ \[[^\]\r\n]+\]:$|[\w./-]+\.(?:\(\*?\w+\)\.)?[\w.]+\([^()\r\n]*\)$|\d+\s*\||[~^+-]|@@))",
        Regex::caseInsensitive);
    return pattern;
}

// Takes at most one space after the stamp, so the indentation of the message survives for
// `continuationPattern`.
const Regex& timestampPattern() {
    static const Regex pattern(R"(^\x{FEFF}?\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z ?)");
    return pattern;
}

// Covers any escape sequence of this bracketed form, cursor movement included, not just colours.
const Regex& colourPattern() {
    static const Regex pattern(R"(\e\[[0-9;?]*[@-~])");
    return pattern;
}

struct LogLine {
    std::string heading;
    std::string text;
};

std::size_t cost(const LogLine& line) {
    return line.text.size() + 1;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string stripped(std::string_view text) {
    // The stamp goes first because its pattern only matches at the start; the colour ranges below
    // are then offsets into the shortened text.
    if (auto stamp = timestampPattern().firstMatch(text))
        text.remove_prefix(stamp->range.end);
    std::string result;
    std::size_t from = 0;
    for (const auto& match : colourPattern().allMatches(text)) {
        result.append(text.substr(from, match.range.begin - from));
        from = match.range.end;
    }
    result.append(text.substr(from));
    return result;
}

// Lines end at line feeds; a line feed right after a carriage return belongs to it and ends nothing.
std::vector<std::string_view> splitLines(std::string_view log) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t index = 0; index < log.size(); ++index) {
        if (log[index] == '\n' && !(index > 0 && log[index - 1] == '\r')) {
            lines.push_back(log.substr(start, index - start));
            start = index + 1;
        }
    }
    // The remainder is added even when empty, so an empty log gives one empty line and the list is
    // never empty.
    lines.push_back(log.substr(start));
    return lines;
}

LogLine logLine(std::string_view line) {
    auto firstTab = line.find('\t');
    // Without a first tab the search is skipped, since npos + 1 would wrap to 0. Lines with fewer
    // than two tabs get an empty heading and keep their whole text; tabs after the second stay in
    // the text.
    auto secondTab = firstTab == std::string_view::npos ? firstTab : line.find('\t', firstTab + 1);
    if (secondTab == std::string_view::npos)
        return LogLine{"", stripped(line)};
    return LogLine{std::string(line.substr(0, firstTab)) + " \u00B7 " +
                       std::string(line.substr(firstTab + 1, secondTab - firstTab - 1)),
                   stripped(line.substr(secondTab + 1))};
}

// Keeps an unbroken run of lines from one end within the budget. It stops at the first line that
// does not fit, even if later ones would, because `condensed` works out the middle from the number
// of lines kept.
std::vector<LogLine> capped(std::vector<LogLine> lines, std::size_t budget, bool keepingEnd) {
    if (keepingEnd)
        std::reverse(lines.begin(), lines.end());
    std::vector<LogLine> kept;
    std::size_t used = 0;
    for (auto& line : lines) {
        if (used + cost(line) > budget)
            break;
        used += cost(line);
        kept.push_back(std::move(line));
    }
    // The very first line was too long, so it is still in place and is cut rather than dropped.
    // With a budget of 4096 and a three-byte ellipsis, 4093 bytes of its text remain at most.
    if (kept.empty() && !lines.empty()) {
        LogLine line = std::move(lines.front());
        std::size_t allowed = budget > ellipsis.size() ? budget - ellipsis.size() : 0;
        allowed = std::min(allowed, line.text.size());
        if (keepingEnd) {
            // The kept end must not begin inside a UTF-8 character, so leading continuation bytes
            // are given up.
            while (allowed > 0 && isContinuationByte(line.text[line.text.size() - allowed]))
                --allowed;
            line.text = std::string(ellipsis) + line.text.substr(line.text.size() - allowed);
        } else {
            while (allowed > 0 && allowed < line.text.size() && isContinuationByte(line.text[allowed]))
                --allowed;
            line.text = line.text.substr(0, allowed) + std::string(ellipsis);
        }
        kept.push_back(std::move(line));
    }
    if (keepingEnd)
        std::reverse(kept.begin(), kept.end());
    return kept;
}

bool isContinuation(const LogLine& line) {
    return continuationPattern().contains(line.text);
}

// The closed range of indices around line `index` that belongs with it.
std::pair<std::size_t, std::size_t> context(std::size_t index, const std::vector<LogLine>& lines) {
    // Walks from the line in one direction and returns the last index taken, or `index` itself if
    // there is none.
    auto reach = [&](int step) {
        std::size_t taken = 0;
        bool allContinuation = true;
        std::size_t last = index;
        // A signed index lets the backward walk end below 0 instead of wrapping round.
        for (long long at = static_cast<long long>(index) + step;
             at >= 0 && at < static_cast<long long>(lines.size()) && taken < contextReach; at += step) {
            const auto& line = lines[static_cast<std::size_t>(at)];
            if (line.heading != lines[index].heading)
                break;
            allContinuation = allContinuation && isContinuation(line);
            if (taken >= unconditionalContext && !allContinuation)
                break;
            ++taken;
            last = static_cast<std::size_t>(at);
        }
        return last;
    };
    return {reach(-1), reach(+1)};
}

// Marks the lines to keep, then copies them in order with a note for each gap. Errors and their
// context are marked without a budget; warnings share `warningBudget`.
std::vector<LogLine> verdicts(const std::vector<LogLine>& lines) {
    std::vector<bool> marked(lines.size(), false);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!errorPattern().contains(lines[index].text))
            continue;
        auto [first, last] = context(index, lines);
        std::fill(marked.begin() + static_cast<std::ptrdiff_t>(first),
                  marked.begin() + static_cast<std::ptrdiff_t>(last) + 1, true);
    }
    std::size_t remaining = warningBudget;
    // Runs from the end so that later warnings win when the budget is short. A warning too large
    // for what remains is skipped, and smaller ones before it can still be taken.
    for (std::size_t index = lines.size(); index-- > 0;) {
        if (marked[index] || cost(lines[index]) > remaining || !warningPattern().contains(lines[index].text))
            continue;
        auto [first, last] = context(index, lines);
        std::vector<std::size_t> nearestFirst;
        for (std::size_t at = first; at <= last; ++at)
            nearestFirst.push_back(at);
        // The warning itself comes first and pays first. The stable sort puts the earlier line
        // ahead on equal distance: for index 5 with range 3 to 7 the order is 5, 4, 6, 3, 7.
        std::stable_sort(nearestFirst.begin(), nearestFirst.end(), [&](std::size_t a, std::size_t b) {
            auto distance = [&](std::size_t at) { return at > index ? at - index : index - at; };
            return distance(a) < distance(b);
        });
        for (auto at : nearestFirst) {
            if (!marked[at] && cost(lines[at]) <= remaining) {
                marked[at] = true;
                remaining -= cost(lines[at]);
            }
        }
    }
    std::vector<LogLine> result;
    std::size_t gap = 0;
    // The note has an empty heading, so between headed lines it forms a section of its own and the
    // heading is repeated after it.
    auto closeGap = [&] {
        if (gap > 0)
            result.push_back(LogLine{"", "[" + std::to_string(gap) + " lines cut]"});
        gap = 0;
    };
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!marked[index]) {
            ++gap;
            continue;
        }
        closeGap();
        result.push_back(lines[index]);
    }
    // Counts lines dropped at the end of the middle, just before the tail begins.
    closeGap();
    return result;
}

std::vector<LogSection> condensed(std::string_view log) {
    std::vector<LogLine> lines;
    for (auto line : splitLines(log))
        lines.push_back(logLine(line));

    auto headEnd = std::min(lines.size(), logHeadLines);
    auto head =
        capped({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(headEnd)}, headBudget, false);
    std::vector<LogLine> tail;
    if (lines.size() > logHeadLines) {
        auto tailStart = std::max(logHeadLines, lines.size() - std::min(lines.size(), logTailLines));
        tail =
            capped({lines.begin() + static_cast<std::ptrdiff_t>(tailStart), lines.end()}, tailBudget, true);
    }
    // Measured by what `capped` kept, so lines pushed out of the head or tail by their byte budget
    // are still searched for errors and warnings.
    std::vector<LogLine> middle(lines.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                lines.end() - static_cast<std::ptrdiff_t>(tail.size()));

    std::vector<LogLine> kept = std::move(head);
    for (auto& line : verdicts(middle))
        kept.push_back(std::move(line));
    for (auto& line : tail)
        kept.push_back(std::move(line));

    std::vector<LogSection> sections;
    for (auto& line : kept) {
        // Only neighbouring lines are merged; a heading that comes back later opens a new section.
        if (sections.empty() || sections.back().heading != line.heading)
            sections.push_back(LogSection{line.heading, {}});
        sections.back().lines.push_back(std::move(line.text));
    }
    return sections;
}

// Reduces sections to their error lines, with or without context, and drops sections that have
// none. Context is looked up in the condensed lines of one section, and lines left out here get no
// gap note.
std::vector<LogSection> failures(const std::vector<LogSection>& sections, bool includingContext) {
    std::vector<LogSection> result;
    for (const auto& section : sections) {
        std::vector<LogLine> lines;
        for (const auto& text : section.lines)
            lines.push_back(LogLine{section.heading, text});
        std::vector<bool> kept(lines.size(), false);
        bool any = false;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            if (!errorPattern().contains(lines[index].text))
                continue;
            any = true;
            auto [first, last] = includingContext ? context(index, lines) : std::pair{index, index};
            for (auto at = first; at <= last; ++at)
                kept[at] = true;
        }
        if (!any)
            continue;
        LogSection chosen{section.heading, {}};
        for (std::size_t index = 0; index < lines.size(); ++index) {
            if (kept[index])
                chosen.lines.push_back(section.lines[index]);
        }
        result.push_back(std::move(chosen));
    }
    return result;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index)
        text.append(index > 0 ? "\n" : "").append(lines[index]);
    return text;
}

std::string formatted(const std::vector<LogSection>& sections, std::string_view heading) {
    // A single headed section puts its heading on the title line instead of a line of its own.
    if (sections.size() == 1 && !sections.front().heading.empty())
        return "## " + std::string(heading) + " \u00B7 " + sections.front().heading + "\n" +
               joinedLines(sections.front().lines);
    std::string text = "## " + std::string(heading) + "\n";
    for (std::size_t index = 0; index < sections.size(); ++index) {
        if (index > 0)
            text += "\n";
        if (!sections[index].heading.empty())
            text += "### " + sections[index].heading + "\n";
        text += joinedLines(sections[index].lines);
    }
    return text;
}

} // namespace

std::string format(std::string_view log, std::string_view heading, std::size_t byteLimit) {
    auto sections = condensed(log);
    auto text = formatted(sections, heading);
    if (text.size() <= byteLimit)
        return text;

    // Leaves room for the note, so the shortened text and the note together stay within the limit.
    // A limit no larger than the note leaves 0.
    std::size_t budget = byteLimit > shorteningNote.size() ? byteLimit - shorteningNote.size() : 0;
    auto withContext = failures(sections, true);
    // Without any error line the full condensed text goes on to the cut below; otherwise the bare
    // error lines do.
    if (!withContext.empty()) {
        text = formatted(withContext, heading);
        if (text.size() <= budget)
            return text + std::string(shorteningNote);
        text = formatted(failures(sections, false), heading);
        if (text.size() <= budget)
            return text + std::string(shorteningNote);
    }

    // Cut out the middle, each end on a character boundary.
    std::size_t startShare = std::min(budget / 2, text.size());
    while (startShare > 0 && startShare < text.size() && isContinuationByte(text[startShare]))
        --startShare;
    // The end gets the odd byte: a budget of 101 splits into 50 and 51. The text is longer than
    // the budget here, so the two parts cannot overlap.
    std::size_t endShare = std::min(budget - budget / 2, text.size());
    while (endShare > 0 && isContinuationByte(text[text.size() - endShare]))
        --endShare;
    return text.substr(0, startShare) +
           std::string(shorteningNote.substr(0, std::min(shorteningNote.size(), byteLimit))) +
           text.substr(text.size() - endShare);
}

} // namespace corvanta::CheckLog
