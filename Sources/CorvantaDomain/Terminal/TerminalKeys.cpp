/*
 * Left and right give the same bytes in either cursor mode, while up gives ESC ESC O A in
 * application mode and ESC ESC [ A otherwise.
 */
#include "CorvantaDomain/Terminal/TerminalKeys.h"

namespace corvanta::TerminalKeys {

std::vector<std::uint8_t> optionArrow(Arrow arrow, bool applicationCursor) {
    constexpr std::uint8_t escape = 27;
    const std::uint8_t introducer = applicationCursor ? 'O' : '[';
    switch (arrow) {
    case Arrow::left:
        return {escape, 'b'};
    case Arrow::right:
        return {escape, 'f'};
    case Arrow::upward:
        return {escape, escape, introducer, 'A'};
    case Arrow::downward:
        return {escape, escape, introducer, 'B'};
    }
    return {};
}

} // namespace corvanta::TerminalKeys
