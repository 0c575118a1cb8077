/*
 * Translates between tmux's control mode and the bytes a terminal understands. On the way in,
 * notification lines are split into pane and data, the data is unescaped, and the result can be
 * searched for sequences that matter to the caller. On the way out, a line made by
 * `screenStateFormat` is parsed into a ScreenState, which together with captured rows becomes the
 * escape sequences that redraw the screen. No state is kept between calls, and the views returned
 * by controlOutput and pausedPane point into the caller's line, which must outlive them.
 */
#include "quolt/ControlMode.h"

#include <cstdlib>
#include <fmt/format.h>
#include <sstream>

namespace corvanta::quolt {

// parseScreenState reads these 18 fields by position, so a change here needs the same change
// there. The last one is written as 1 or 0 even when the option is not set.
const char* const screenStateFormat =
    "#{cursor_x} #{cursor_y} #{pane_width} #{pane_height} #{cursor_flag} #{alternate_on} "
    "#{keypad_cursor_flag} #{keypad_flag} #{scroll_region_upper} #{scroll_region_lower} #{insert_flag} "
    "#{wrap_flag} #{mouse_standard_flag} #{mouse_button_flag} #{mouse_any_flag} #{mouse_sgr_flag} "
    "#{history_size} #{?@quolt_bracketed_paste,1,0}";

std::string decodeControlOutput(std::string_view escaped) {
    std::string bytes;
    bytes.reserve(escaped.size());
    size_t i = 0, n = escaped.size();
    while (i < n) {
        // Most of a line is itself: copied a run at a time up to the next backslash.
        size_t backslash = escaped.find('\\', i);
        if (backslash == std::string_view::npos)
            backslash = n;
        bytes.append(escaped.data() + i, backslash - i);
        i = backslash;
        if (i == n)
            break;
        // An escape is a backslash and three octal digits: "\033" gives 0*64 + 3*8 + 3 = 27. The
        // first digit stops at 3 because "\377" is already 255, the largest byte.
        if (i + 3 < n) {
            char a = escaped[i + 1], b = escaped[i + 2], d = escaped[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                bytes += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (d - '0'));
                i += 4;
                continue;
            }
        }
        // A backslash that starts no such escape stands for itself; stepping over it keeps the
        // loop moving.
        bytes += '\\';
        ++i;
    }
    return bytes;
}

std::optional<ControlOutput> controlOutput(std::string_view line) {
    constexpr std::string_view plain = "%output ", extended = "%extended-output ";
    bool isExtended = line.substr(0, extended.size()) == extended;
    if (!isExtended && line.substr(0, plain.size()) != plain)
        return std::nullopt;
    line.remove_prefix(isExtended ? extended.size() : plain.size());
    size_t space = line.find(' ');
    // A plain line may name a pane and carry no data. An extended one without a space cannot have
    // its ":" field, so it is refused.
    if (space == std::string_view::npos)
        return isExtended ? std::nullopt : std::optional(ControlOutput{line, {}});
    ControlOutput output{line.substr(0, space), line.substr(space + 1)};
    if (isExtended) {
        // The age and any later fields end at a lone ":"; the data follows it.
        std::string_view rest = output.data;
        // For "%1 12 : hi" the data starts as "12 : hi"; "12" is dropped, ":" ends the fields and
        // "hi" remains. Running out of fields before a ":" refuses the line.
        while (true) {
            size_t end = rest.find(' ');
            std::string_view field = rest.substr(0, end);
            if (field == ":") {
                output.data = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
                break;
            }
            if (end == std::string_view::npos)
                return std::nullopt;
            rest.remove_prefix(end + 1);
        }
    }
    return output;
}

std::optional<std::string_view> pausedPane(std::string_view line) {
    constexpr std::string_view prefix = "%pause ";
    if (line.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return line.substr(prefix.size());
}

std::optional<ScreenState> parseScreenState(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<int> values;
    std::string word;
    while (in >> word)
        values.push_back(std::atoi(word.c_str()));
    // An empty field vanishes between the spaces and would shift those after it, so a short count
    // is refused. Extra words are ignored.
    if (values.size() < 18)
        return std::nullopt;
    ScreenState state;
    state.cursorX = values[0];
    state.cursorY = values[1];
    state.width = values[2];
    state.height = values[3];
    state.cursorVisible = values[4] != 0;
    state.alternateScreen = values[5] != 0;
    state.cursorKeys = values[6] != 0;
    state.keypad = values[7] != 0;
    state.scrollTop = values[8];
    state.scrollBottom = values[9];
    state.insert = values[10] != 0;
    state.wrap = values[11] != 0;
    state.mouseStandard = values[12] != 0;
    state.mouseButton = values[13] != 0;
    state.mouseAny = values[14] != 0;
    state.mouseSgr = values[15] != 0;
    state.historySize = values[16];
    state.bracketedPaste = values[17] != 0;
    return state;
}

namespace {

std::string mode(int number, bool on) {
    return fmt::format("\x1b[?{}{}", number, on ? 'h' : 'l');
}

// Attributes are reset before the erase, since a terminal may fill the erased screen with the
// current background colour.
std::string drawRows(const std::vector<std::string>& rows, int height) {
    std::string bytes = "\x1b[0m\x1b[r\x1b[H\x1b[2J";
    // Rows beyond the height are dropped, as positioning past the bottom would draw them over the
    // last row.
    int count = std::min(static_cast<int>(rows.size()), std::max(height, 1));
    for (int i = 0; i < count; ++i) {
        // Each row starts at its own line, never by wrapping, so a full row cannot scroll the screen.
        const std::string& row = rows[static_cast<size_t>(i)];
        // The screen has just been erased, so an empty row needs no bytes.
        if (row.empty())
            continue;
        bytes += fmt::format("\x1b[{};1H", i + 1);
        bytes += row;
        // Keeps a row's colours from running into the next one.
        bytes += "\x1b[0m";
    }
    return bytes;
}

} // namespace

// Answers true when in doubt: a sequence cut off by the end of `output` counts as one that places
// by position.
bool placesByScreenPosition(std::string_view output) {
    for (size_t at = output.find('\x1b'); at != std::string_view::npos; at = output.find('\x1b', at + 1)) {
        if (at + 1 >= output.size())
            return true; // cut off: what follows is not known
        char next = output[at + 1];
        if (next == 'c' || next == 'M' || next == '#')
            return true; // reset, reverse index at the top row, screen alignment
        if (next != '[')
            continue;
        // Skips parameter and intermediate bytes to reach the final byte that names the command:
        // "\x1b[12;5H" stops at H and matches, "\x1b[1;31m" stops at m and does not.
        size_t end = at + 2;
        while (end < output.size() && static_cast<unsigned char>(output[end]) >= 0x20 &&
               static_cast<unsigned char>(output[end]) < 0x40)
            ++end;
        if (end >= output.size())
            return true;
        // Cursor to a row or cell, erase the screen, scroll region, scroll, cursor report.
        if (std::string_view("HfdJrSTn").find(output[end]) != std::string_view::npos)
            return true;
    }
    return false;
}

std::optional<bool> bracketedPasteSwitch(std::string_view output) {
    if (output.find('\x1b') == std::string_view::npos)
        return std::nullopt;
    // The reset literal is in two pieces because in "\x1bc" the c would be read as another hex
    // digit.
    size_t on = output.rfind("\x1b[?2004h"), off = output.rfind("\x1b[?2004l"),
           reset = output.rfind("\x1b"
                                "c");
    size_t last = std::string_view::npos;
    std::optional<bool> state;
    // The switch furthest along wins: on at 10 and off at 40 gives false. A full reset counts as
    // off, and with none of the three the result stays empty.
    for (auto [position, value] : {std::pair{on, true}, std::pair{off, false}, std::pair{reset, false}}) {
        if (position != std::string_view::npos && (last == std::string_view::npos || position > last)) {
            last = position;
            state = value;
        }
    }
    return state;
}

// The order matters: the screen is chosen before it is drawn on, and the scroll region follows
// drawRows, which resets it.
std::string repaintBytes(const std::vector<std::string>& rows, const ScreenState& state) {
    std::string bytes = mode(1049, state.alternateScreen);
    bytes += drawRows(rows, state.height);
    // Sent only when the region is not the whole screen; at height 40 that is 0 to 39. tmux counts
    // rows from 0, the sequence from 1.
    if (state.scrollTop != 0 || state.scrollBottom != state.height - 1)
        bytes += fmt::format("\x1b[{};{}r", state.scrollTop + 1, state.scrollBottom + 1);
    bytes += mode(1, state.cursorKeys);
    bytes += state.keypad ? "\x1b=" : "\x1b>";
    bytes += state.insert ? "\x1b[4h" : "\x1b[4l";
    bytes += mode(7, state.wrap);
    bytes += mode(1000, state.mouseStandard);
    bytes += mode(1002, state.mouseButton);
    bytes += mode(1003, state.mouseAny);
    bytes += mode(1006, state.mouseSgr);
    bytes += mode(2004, state.bracketedPaste);
    // Has to follow the scroll region, because setting one moves the cursor to the top left.
    bytes += fmt::format("\x1b[{};{}H", state.cursorY + 1, state.cursorX + 1);
    bytes += mode(25, state.cursorVisible);
    return bytes;
}

// Draws rows with the cursor hidden and restores no modes; repaintBytes brings back the live
// screen's region, cursor and modes.
std::string historyBytes(const std::vector<std::string>& rows, const ScreenState& state) {
    return mode(25, false) + drawRows(rows, state.height);
}

} // namespace corvanta::quolt
