/*
 * Walks the answer one escape sequence at a time and rejects it at the first byte that does not
 * fit. The loop comes round again only after a complete sequence, so truncated input fails and an
 * empty answer passes.
 */
#include "CorvantaUI/Terminal/TerminalAnswer.h"

namespace corvanta {

namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

// Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above 0x7E).
bool printable(char c) {
    return c >= 0x20 && c <= 0x7E;
}

} // namespace

bool isSafeTerminalAnswer(std::string_view answer) {
    std::size_t at = 0;
    const std::size_t size = answer.size();
    while (at < size) {
        if (answer[at] != escape || at + 1 >= size) {
            return false;
        }
        const char kind = answer[at + 1];
        at += 2;
        if (kind == '[') {
            // In ESC [ 3 ; 1 R this skips "3;1", and R is then taken as the one final byte.
            while (at < size && answer[at] >= 0x20 && answer[at] <= 0x3F) {
                ++at;
            }
            if (at >= size || answer[at] < 0x40 || answer[at] > 0x7E) {
                return false;
            }
            ++at;
            continue;
        }
        if (kind != ']' && kind != 'P') {
            return false;
        }
        while (at < size && printable(answer[at])) {
            ++at;
        }
        if (at < size && answer[at] == bell && kind == ']') {
            ++at;
        } else if (at + 1 < size && answer[at] == escape && answer[at + 1] == '\\') {
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace corvanta
