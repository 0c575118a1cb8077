#pragma once

#include <QRect>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// One display as the placement sees it: its identity (see DisplayIdentity), its whole area and the
// part windows may use (without panels and docks), in the desktop's coordinates (y grows downwards).
struct ScreenArea {
    std::string identity;
    QRect frame;
    QRect visible;

    bool operator==(const ScreenArea&) const = default;
};

// The arithmetic of the main window's placement, over plain screen values so that it needs no display.
namespace WindowPlacement {

// A saved frame smaller than this is not used.
inline constexpr int minimumWidth = 640;
inline constexpr int minimumHeight = 420;
// The default frame keeps this far inside the visible area on every side.
inline constexpr int defaultInset = 8;

// "{{x, y}, {width, height}}".
std::string frameText(const QRect& frame);
// Reads what `frameText` writes, leniently: any spacing, signs and decimals (rounded), and any run of
// other separators between the four numbers. None for fewer or more than four numbers, a number that
// is not finite or lies beyond what a desktop holds, or a width or height below 1.
std::optional<QRect> parseFrame(std::string_view text);
// The stored frame, when it can be read and is at least the minimum size.
std::optional<QRect> savedFrame(std::string_view text);

// The window's outside, its title bar included, on a first start.
QRect defaultFrame(const ScreenArea& screen);
// The screen that holds the frame's centre; none when it lies off every screen.
std::optional<std::size_t> screenOf(const QRect& frame, const std::vector<ScreenArea>& screens);
// On the screen with that identity: a frame whose centre lies off it is centred on its visible area,
// size kept; a frame already on it, or an identity no screen has, is left as it is.
QRect moveOntoDisplay(const QRect& frame, std::string_view identity, const std::vector<ScreenArea>& screens);
// Pulls the frame inside the visible area, shrinking it where it does not fit.
QRect fitToScreen(const QRect& frame, const QRect& visible);

// Where the window opens: the saved frame (or none), moved onto the saved display when that display
// is present and fitted into the screen it then lies on; without a saved frame the default frame of
// the screen it is meant for; a frame that lies off every screen is pulled onto the primary screen. `screens`
// must not be empty; `primary` indexes it.
QRect restoredFrame(const std::optional<QRect>& saved, const std::optional<std::string>& display,
                    const std::vector<ScreenArea>& screens, std::size_t primary);

} // namespace WindowPlacement

} // namespace corvanta
