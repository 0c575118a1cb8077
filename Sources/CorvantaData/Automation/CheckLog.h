#pragma once

// Condenses a failing CI job's log (as gh prints it: job, tab, step, tab, time-stamped text) into a
// short Markdown section: the beginning and the end, the error lines with their context, warnings
// as far as a budget allows, every gap marked, all within a byte limit.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::CheckLog {

inline constexpr std::size_t logHeadLines = 40;
inline constexpr std::size_t logTailLines = 160;
// The largest limit a caller passes for one job.
inline constexpr std::size_t logByteLimit = 65'536;

// Consecutive log lines under one heading ("job · step", or empty).
struct LogSection {
    std::string heading;
    std::vector<std::string> lines;
    bool operator==(const LogSection&) const = default;
};

// At most `byteLimit` bytes of Markdown under "## " and `heading` (when the limit is at least 73);
// a text that had to be shortened carries a line saying so.
std::string format(std::string_view log, std::string_view heading, std::size_t byteLimit);

} // namespace corvanta::CheckLog
