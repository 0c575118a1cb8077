/*
 * Follows a program's output with a state machine, without changing it, to know bracketed paste,
 * application cursor keys and the keyboard flag stack, and to hand clipboard requests to a
 * callback. scan() finds the sequences, finishCsi() applies complete CSIs and finishString()
 * delivers collected strings. The state and the partial buffers persist between calls, so a
 * sequence may be split anywhere, and chunks must arrive in order.
 */
#include "CorvantaUI/Terminal/TerminalModeTracker.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace corvanta {

namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t bell = 0x07;
constexpr std::size_t keyboardStackLimit = 16;
constexpr std::size_t parameterLimit = 64; // longer sequences are not ones we track

// An empty place gives -1, so "1;;5" becomes {1, -1, 5}. Empty text gives {-1}, so the result has
// at least one element and front() needs no check.
std::vector<long> numbers(const std::string& text) {
    std::vector<long> result;
    long value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // Clamping after each digit keeps the next step at 10,000,009 or less, which fits even
            // a 32-bit long.
            if (value > 1'000'000) {
                value = 1'000'000;
            }
        } else if (c == ';' || c == ':') {
            result.push_back(value);
            value = -1;
        }
    }
    result.push_back(value);
    return result;
}

} // namespace

// Leaves the parser state alone, since scan() calls this in the middle of a sequence and sets the
// state itself.
void TerminalModeTracker::reset() {
    bracketedPaste_ = false;
    applicationCursor_ = false;
    keyboardFlags_.clear();
}

void TerminalModeTracker::scan(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        switch (state_) {
        case State::ground: {
            const void* found = std::memchr(p, escape, static_cast<std::size_t>(end - p));
            if (!found) {
                return;
            }
            p = static_cast<const std::uint8_t*>(found) + 1;
            state_ = State::escape;
            continue;
        }
        case State::escape: {
            const std::uint8_t c = *p++;
            if (c == '[') {
                parameters_.clear();
                state_ = State::csi;
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                state_ = State::string;
                operatingSystemCommand_ = c == ']';
                // Decided once, as the string opens: a callback set later does not get this
                // string. Strings that are not collected are still followed to their end, so their
                // text is not taken for sequences.
                collecting_ = operatingSystemCommand_ && onClipboardRequest;
                collected_.clear();
            } else if (c == 'c') {
                reset();
                state_ = State::ground;
            } else if (c >= 0x20 && c <= 0x2F) {
                // In ESC ( B the final byte belongs to the escape. If the escape state read it
                // instead, a final "c" here would count as a reset.
                state_ = State::escapeIntermediate;
            } else if (c == escape) {
                state_ = State::escape;
            } else {
                state_ = State::ground;
            }
            continue;
        }
        case State::escapeIntermediate: {
            const std::uint8_t c = *p++;
            if (c == escape) {
                state_ = State::escape;
            } else if (c < 0x20 || c > 0x2F) {
                state_ = State::ground;
            }
            continue;
        }
        case State::csi: {
            const std::uint8_t c = *p++;
            if (c >= 0x40 && c <= 0x7E) {
                finishCsi(c);
                state_ = State::ground;
            } else if (c == escape) {
                state_ = State::escape;
            } else if (c >= 0x20 && c <= 0x3F) {
                // Bytes past the limit are dropped, but reading goes on to the final byte; the
                // full buffer then tells finishCsi() to ignore the sequence.
                if (parameters_.size() < parameterLimit) {
                    parameters_.push_back(static_cast<char>(c));
                }
            } else if (c == 0x18 || c == 0x1A) {
                state_ = State::ground; // CAN and SUB abort the sequence
            }
            continue;
        }
        case State::string: {
            const std::uint8_t* start = p;
            while (p < end && *p != escape && *p != bell) {
                ++p;
            }
            if (collecting_) {
                collected_.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
                // Compares only as much of the prefix as has arrived: "5" at the end of a chunk
                // still matches, while "0;t" stops the collecting. The size limit counts the three
                // prefix bytes too.
                const std::size_t known = std::min<std::size_t>(collected_.size(), 3);
                if (collected_.compare(0, known, std::string_view("52;").substr(0, known)) != 0 ||
                    collected_.size() > clipboardLimit) {
                    collecting_ = false;
                    collected_.clear();
                    collected_.shrink_to_fit();
                }
            }
            if (p < end) {
                if (*p == bell) {
                    finishString();
                    state_ = State::ground;
                } else {
                    state_ = State::stringEscape;
                }
                ++p;
            }
            continue;
        }
        case State::stringEscape: {
            // Only looked at, not consumed: if it is no backslash, the escape state must read it,
            // as with the "[" that opens a CSI after an unfinished string.
            const std::uint8_t c = *p;
            if (c == '\\') {
                ++p;
                finishString();
                state_ = State::ground;
            } else {
                collecting_ = false; // the string was cut off, not finished
                collected_.clear();
                state_ = State::escape; // the escape began a new sequence; read it from here
            }
            continue;
        }
        }
    }
}

void TerminalModeTracker::finishString() {
    // A bare "52" passes the prefix check in scan(), but substr(3) would throw on it. The view
    // points into collected_, which is cleared right after the call, so text to be kept must be
    // copied.
    if (collecting_ && collected_.size() >= 3 && onClipboardRequest) {
        onClipboardRequest(std::string_view(collected_).substr(3));
    }
    collecting_ = false;
    collected_.clear();
}

void TerminalModeTracker::finishCsi(std::uint8_t final) {
    // A buffer of exactly 64 bytes cannot be told from a longer sequence that was cut, so it is
    // ignored as well.
    if (parameters_.size() >= parameterLimit) {
        return;
    }
    const char leader = parameters_.empty() ? '\0' : parameters_.front();
    const bool hasIntermediate = parameters_.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos;
    if (leader == '?' && !hasIntermediate && (final == 'h' || final == 'l')) {
        for (long mode : numbers(parameters_.substr(1))) {
            setPrivateMode(mode, final == 'h');
        }
        return;
    }
    // Has to come before the intermediate check below, because "!" is itself an intermediate and
    // would be turned away there.
    if (final == 'p' && parameters_ == "!") {
        applicationCursor_ = false; // soft reset
        return;
    }
    if (final != 'u' || hasIntermediate) {
        return;
    }
    // A "u" without one of the three leaders matches no branch below and changes nothing.
    const auto values = numbers(leader == '\0' ? parameters_ : parameters_.substr(1));
    const long first = values.front();
    if (leader == '>') {
        // When the stack is full the oldest entry goes, so the latest pushes can still be popped
        // in order.
        if (keyboardFlags_.size() >= keyboardStackLimit) {
            keyboardFlags_.erase(keyboardFlags_.begin());
        }
        // A missing number is -1, which the cast would turn into all bits set, so it counts as 0.
        keyboardFlags_.push_back(static_cast<std::uint32_t>(first < 0 ? 0 : first));
    } else if (leader == '<') {
        const long count = first < 1 ? 1 : first;
        // A count larger than the stack empties it and stops there, so a huge number costs no
        // extra rounds.
        for (long i = 0; i < count && !keyboardFlags_.empty(); ++i) {
            keyboardFlags_.pop_back();
        }
    } else if (leader == '=') {
        const auto flags = static_cast<std::uint32_t>(first < 0 ? 0 : first);
        // A missing or zero mode means 1, replace. With 2 on top, "=5;2" adds bits and gives 7;
        // "=2;3" then clears one and gives 5. Other modes leave the top as it is.
        const long mode = values.size() > 1 && values[1] > 0 ? values[1] : 1;
        if (keyboardFlags_.empty()) {
            keyboardFlags_.push_back(0);
        }
        auto& top = keyboardFlags_.back();
        if (mode == 1) {
            top = flags;
        } else if (mode == 2) {
            top |= flags;
        } else if (mode == 3) {
            top &= ~flags;
        }
    }
}

// Other numbers are ignored, including the -1 that numbers() gives for an empty place.
void TerminalModeTracker::setPrivateMode(long mode, bool on) {
    if (mode == 1) {
        applicationCursor_ = on;
    } else if (mode == 2004) {
        bracketedPaste_ = on;
    }
}

} // namespace corvanta
