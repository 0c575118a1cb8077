/*
 * Turns a window frame into text and back, and works out where a window should open on the
 * displays present. Text goes through the lenient parser and then the minimum size check; the
 * resulting frame is moved onto its remembered display and clamped into the visible area of the
 * screen under its centre. The functions share no state and take the screens as plain values.
 */
#include "System/WindowPlacement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace corvanta::WindowPlacement {

namespace {

// Beyond any desktop: larger coordinates or sizes are damage, not a place.
constexpr double largest = 1'000'000;

// `at` must lie inside the text. A sign or dot counts when a number follows it, so "-.5" starts
// one; in "--5" the first dash is passed over as a separator and "-5" is read.
bool isNumberStart(std::string_view text, std::size_t at) {
    char c = text[at];
    if (c >= '0' && c <= '9')
        return true;
    if ((c == '-' || c == '+' || c == '.') && at + 1 < text.size())
        return isNumberStart(text, at + 1) && text[at + 1] != '-' && text[at + 1] != '+';
    return false;
}

} // namespace

std::string frameText(const QRect& frame) {
    // Doubled braces print as single ones: a frame at 10, 20 of 800 by 600 gives "{{10, 20}, {800,
    // 600}}".
    return fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", frame.x(), frame.y(), frame.width(), frame.height());
}

std::optional<QRect> parseFrame(std::string_view text) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!isNumberStart(text, at)) {
            char c = text[at];
            // Words such as "nan" or "inf" are not numbers of a frame.
            if (std::isalpha(static_cast<unsigned char>(c)))
                return std::nullopt;
            ++at;
            continue;
        }
        std::string piece;
        // Signs are collected anywhere in the piece, so "10-20" is one piece; strtod stops at the
        // second sign and the whole text is refused instead of being split in two.
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                    text[at] == '-' || text[at] == '+' || text[at] == 'e' || text[at] == 'E'))
            piece += text[at++];
        char* end = nullptr;
        double value = std::strtod(piece.c_str(), &end);
        if (end != piece.c_str() + piece.size() || !std::isfinite(value) || std::fabs(value) > largest)
            return std::nullopt;
        numbers.push_back(value);
        if (numbers.size() > 4)
            return std::nullopt;
    }
    if (numbers.size() != 4)
        return std::nullopt;
    // The bound checked above keeps the rounded value within int. Halves go away from zero: 10.5
    // becomes 11.
    auto whole = [](double value) { return static_cast<int>(std::lround(value)); };
    QRect frame(whole(numbers[0]), whole(numbers[1]), whole(numbers[2]), whole(numbers[3]));
    // Checked after rounding: a width of 0.4 has become 0 and is refused.
    if (frame.width() < 1 || frame.height() < 1)
        return std::nullopt;
    return frame;
}

std::optional<QRect> savedFrame(std::string_view text) {
    auto frame = parseFrame(text);
    if (!frame || frame->width() < minimumWidth || frame->height() < minimumHeight)
        return std::nullopt;
    return frame;
}

QRect defaultFrame(const ScreenArea& screen) {
    // A visible area of 1920 by 1040 at 0, 0 gives 1904 by 1024 at 8, 8.
    return screen.visible.adjusted(defaultInset, defaultInset, -defaultInset, -defaultInset);
}

// Tests the whole screen area, so a centre under a panel still counts. Where screens overlap, as
// mirrored ones do, the first in the list wins.
std::optional<std::size_t> screenOf(const QRect& frame, const std::vector<ScreenArea>& screens) {
    for (std::size_t index = 0; index < screens.size(); ++index)
        if (screens[index].frame.contains(frame.center()))
            return index;
    return std::nullopt;
}

QRect moveOntoDisplay(const QRect& frame, std::string_view identity, const std::vector<ScreenArea>& screens) {
    if (identity.empty())
        return frame;
    auto screen = std::find_if(screens.begin(), screens.end(),
                               [&](const ScreenArea& area) { return area.identity == identity; });
    if (screen == screens.end() || screen->frame.contains(frame.center()))
        return frame;
    QRect moved = frame;
    // The size is kept, so the result may reach past the visible area; restoredFrame fits it
    // afterwards.
    moved.moveCenter(screen->visible.center());
    return moved;
}

QRect fitToScreen(const QRect& frame, const QRect& visible) {
    int width = std::min(frame.width(), visible.width());
    int height = std::min(frame.height(), visible.height());
    // The size is cut first, which keeps the upper bound from falling below the visible left edge.
    // On a visible width of 1920 from 0, a frame 800 wide at 1500 moves to 1120.
    int x = std::min(std::max(frame.left(), visible.left()), visible.left() + visible.width() - width);
    int y = std::min(std::max(frame.top(), visible.top()), visible.top() + visible.height() - height);
    return QRect(x, y, width, height);
}

QRect restoredFrame(const std::optional<QRect>& saved, const std::optional<std::string>& display,
                    const std::vector<ScreenArea>& screens, std::size_t primary) {
    // `at` throws when `primary` is out of range, which includes an empty list.
    const auto& fallback = screens.at(primary);
    if (!saved) {
        // The default size, on the remembered display when it is present.
        QRect frame = defaultFrame(fallback);
        if (display)
            for (const auto& screen : screens)
                if (screen.identity == *display)
                    frame = defaultFrame(screen);
        return frame;
    }
    // The temporary string behind the view lives until the call has returned.
    QRect frame = moveOntoDisplay(*saved, display.value_or(""), screens);
    // Kept inside the screen it lies on (a display may have shrunk), else pulled onto the primary one.
    auto on = screenOf(frame, screens);
    return fitToScreen(frame, on ? screens[*on].visible : fallback.visible);
}

} // namespace corvanta::WindowPlacement
