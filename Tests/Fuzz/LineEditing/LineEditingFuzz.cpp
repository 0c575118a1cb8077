// The editor's line commands on any lines: commenting then uncommenting, indenting then dedenting,
// and moving a selection one way then back each give the lines back unchanged.

#include "CorvantaDomain/Text/LineEditing.h"
#include "Fuzz/FuzzSupport.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

using namespace corvanta;

namespace {

bool allCommented(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
        auto text = std::string_view(line);
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        return line.empty() || text.starts_with(prefix);
    });
}

// A line whose text begins with a combining mark: the space a command puts before it becomes part of
// that character, so the line cannot come back byte for byte. Such lines are left out of the round trips.
bool textStartsWithMark(const std::string& line) {
    auto at = static_cast<std::int32_t>(std::min(line.find_first_not_of(" \t"), line.size()));
    const auto length = static_cast<std::int32_t>(line.size());
    if (at == length)
        return false;
    UChar32 c;
    U8_NEXT(line.data(), at, length, c);
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    auto choice = input.byte();
    auto first = input.byte();
    auto last = input.byte();
    auto lines = fuzz::lines(input.rest());

    const bool reversible = std::none_of(lines.begin(), lines.end(), textStartsWithMark);

    const std::string prefix = choice & 1 ? "//" : "#";
    auto commented = LineEditing::toggledComment(lines, prefix);
    FUZZ_CHECK(commented.size() == lines.size());
    if (reversible && !allCommented(lines, prefix))
        FUZZ_CHECK(LineEditing::toggledComment(commented, prefix) == lines);

    const std::string unit = choice & 2 ? "\t" : std::string(2 + (choice >> 2) % 3, ' ');
    auto indented = LineEditing::indented(lines, unit);
    FUZZ_CHECK(indented.size() == lines.size());
    if (reversible)
        FUZZ_CHECK(LineEditing::dedented(indented, unit) == lines);
    auto found = LineEditing::indentationUnit(lines);
    FUZZ_CHECK(found == "\t" || (found.size() >= 2 && found.find_first_not_of(' ') == std::string::npos));

    const auto span = static_cast<std::int64_t>(lines.size()) + 2;
    LineRange range{first % span, last % span};
    if (range.lower > range.upper)
        std::swap(range.lower, range.upper);
    bool upwards = choice & 32;
    if (auto moved = LineEditing::moved(lines, range, upwards)) {
        FUZZ_CHECK(moved->first.size() == lines.size());
        auto back = LineEditing::moved(moved->first, moved->second, !upwards);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(back->first == lines && back->second == range);
    }
    return 0;
}
