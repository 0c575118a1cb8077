#pragma once

// Pieces of tmux control mode that need no running server: its escaped output, and the bytes that
// repaint a screen captured from a pane.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::quolt {

// The data of a "%output" line: bytes below space and the backslash come as a backslash and three
// octal digits; everything else is itself.
std::string decodeControlOutput(std::string_view escaped);

// "%output %3 data" and, from a client with flow control, "%extended-output %3 AGE ... : data" give
// the pane and the still escaped data; none for other lines.
struct ControlOutput {
    std::string_view pane;
    std::string_view data;
};
std::optional<ControlOutput> controlOutput(std::string_view line);
// "%pause %3" gives the pane whose output tmux stopped sending to this client because it fell behind.
std::optional<std::string_view> pausedPane(std::string_view line);

// What tmux tells about a pane's screen, in the order of `screenStateFormat`.
struct ScreenState {
    int cursorX = 0, cursorY = 0;
    int width = 80, height = 24;
    bool cursorVisible = true;
    bool alternateScreen = false;
    bool cursorKeys = false, keypad = false;
    int scrollTop = 0, scrollBottom = 23;
    bool insert = false, wrap = true;
    bool mouseStandard = false, mouseButton = false, mouseAny = false, mouseSgr = false;
    int historySize = 0;
    // tmux does not tell whether the program asked for bracketed pastes; quolt notes it on the pane
    // whenever one of its clients sees the request go by.
    bool bracketedPaste = false;
};
extern const char* const screenStateFormat;
std::optional<ScreenState> parseScreenState(std::string_view text);

// The last bracketed-paste switch in a piece of pane output (a terminal reset switches it off); none
// when the output does not touch it.
std::optional<bool> bracketedPasteSwitch(std::string_view output);

// Whether pane output places the cursor or the screen's contents by screen position, or asks where the
// cursor is: anything that lands elsewhere when the reader's screen holds rows above the pane's own.
bool placesByScreenPosition(std::string_view output);

// Clears the terminal and draws `rows` (captured with their attributes), then restores the cursor and
// the modes the pane's program had set, so that what follows draws as it did in the pane.
std::string repaintBytes(const std::vector<std::string>& rows, const ScreenState& state);
// Draws history rows with the cursor hidden: the view while the user scrolls back.
std::string historyBytes(const std::vector<std::string>& rows, const ScreenState& state);

} // namespace corvanta::quolt
