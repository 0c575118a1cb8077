#include "CorvantaUI/Terminal/TerminalInputFilter.h"

#include <algorithm>
#include <array>

namespace corvanta {

namespace {

constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t escapeByte = 0x1B;
constexpr std::uint8_t cancel = 0x18;
constexpr std::uint8_t substitute = 0x1A;
constexpr std::uint8_t deleteByte = 0x7F;
constexpr std::uint8_t twoByteC1Lead = 0xC2; // U+0080-U+00BF
constexpr int intermediateLimit = 2;
constexpr int leaderLimit = 2;

// The status requests libvterm answers soundly (SGR, margins and the cursor's shape and protection).
constexpr std::array<std::string_view, 5> knownStatusRequests = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
constexpr std::size_t statusRequestLimit = 4;

bool aborts(std::uint8_t c) {
    return c == cancel || c == substitute;
}

} // namespace

void TerminalInputFilter::filter(std::string_view bytes, std::string& out) {
    filter(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
           out);
}

void TerminalInputFilter::filter(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        if (state_ == State::ground && utf8Expected_ == 0 && !heldLead_) {
            // Plain text goes through in runs: printable ASCII and whole UTF-8 sequences that cannot
            // be C1 controls; anything else takes the byte-by-byte way below.
            const std::uint8_t* run = p;
            bool ascii = repeatable_;
            while (p < end) {
                const std::uint8_t c = *p;
                if (c >= 0x20 && c < 0x7F) {
                    ++p;
                    ascii = true;
                    continue;
                }
                const std::ptrdiff_t length = c >= 0xC3 && c <= 0xDF   ? 2
                                              : c >= 0xE0 && c <= 0xEF ? 3
                                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                                       : 0;
                if (length == 0 || end - p < length ||
                    !std::all_of(p + 1, p + length, [](std::uint8_t b) { return (b & 0xC0) == 0x80; })) {
                    break;
                }
                p += length;
                ascii = false;
            }
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            repeatable_ = ascii;
            if (p == end) {
                break;
            }
        }
        const std::uint8_t c = *p++;
        switch (state_) {
        case State::ground:
            ground(c, out);
            break;
        case State::escape:
            escape(c, out);
            break;
        case State::csi:
            csi(c, out);
            break;
        case State::string:
            string(c, out);
            break;
        case State::stringEscape:
            stringEscape(c, out);
            break;
        }
    }
}

// A UTF-8 sequence begun before a sequence or inside a string does not go on after it.
void TerminalInputFilter::toGround() {
    state_ = State::ground;
    utf8Expected_ = 0;
}

bool TerminalInputFilter::keepsByte(std::uint8_t c) {
    if (c < 0x80) {
        utf8Expected_ = 0;
        return true;
    }
    if (c <= 0xBF) {
        if (utf8Expected_ > 0) {
            --utf8Expected_;
            return true;
        }
        return c >= 0xA0; // 0x80-0x9F alone would be C1 controls
    }
    utf8Expected_ = c <= 0xC1 ? 0 : c <= 0xDF ? 1 : c <= 0xEF ? 2 : c <= 0xF4 ? 3 : 0;
    return true;
}

void TerminalInputFilter::ground(std::uint8_t c, std::string& out) {
    if (heldLead_) {
        heldLead_ = false;
        if (c >= 0x80 && c <= 0x9F) {
            utf8Expected_ = 0; // a C1 control written in UTF-8: libvterm takes its width as -1
            return;
        }
        out.push_back(static_cast<char>(twoByteC1Lead));
    }
    if (!keepsByte(c)) {
        return;
    }
    if (c == twoByteC1Lead) {
        heldLead_ = true;
        repeatable_ = false;
        return;
    }
    if (c == escapeByte) {
        startEscape();
        return;
    }
    if (c >= 0x80) {
        repeatable_ = false;
    } else if (c >= 0x20 && c < 0x7F) {
        repeatable_ = true;
    }
    out.push_back(static_cast<char>(c));
}

void TerminalInputFilter::startEscape() {
    state_ = State::escape;
    sequence_.assign(1, static_cast<char>(escapeByte));
    ignore_ = false;
    intermediates_ = 0;
}

void TerminalInputFilter::escape(std::uint8_t c, std::string& out) {
    if (aborts(c)) {
        out.push_back(static_cast<char>(c));
        toGround();
        return;
    }
    if (c == escapeByte) {
        startEscape();
        return;
    }
    if (c < 0x20) {
        out.push_back(static_cast<char>(c)); // a control byte acts at once; the escape goes on
        return;
    }
    if (c == deleteByte) {
        return;
    }
    if (c >= 0x80) { // no escape sequence: the escape is dropped
        toGround();
        ground(c, out);
        return;
    }
    if (c <= 0x2F) {
        if (++intermediates_ > intermediateLimit) {
            ignore_ = true;
        } else {
            sequence_.push_back(static_cast<char>(c));
        }
        return;
    }
    if (intermediates_ == 0) {
        switch (c) {
        case '[':
            sequence_.push_back('[');
            leaders_ = 0;
            separators_ = 0;
            value_ = -1;
            parametersStarted_ = false;
            state_ = State::csi;
            return;
        case ']':
            out.append("\x1b]");
            stringKind_ = StringKind::osc;
            state_ = State::string;
            utf8Expected_ = 0;
            return;
        case 'P':
            request_.clear();
            stringKind_ = StringKind::dcs;
            state_ = State::string;
            utf8Expected_ = 0;
            return;
        case 'X':
        case '^':
        case '_':
            stringKind_ = StringKind::ignored;
            state_ = State::string;
            utf8Expected_ = 0;
            return;
        default:
            break;
        }
    }
    toGround();
    // libvterm opens a CSI or a string on these finals even after intermediates, which would let a
    // sequence past the checks above.
    if (intermediates_ > 0 &&
        std::string_view("[]PX^_").find(static_cast<char>(c)) != std::string_view::npos) {
        return;
    }
    // Answers stay in 7-bit form (S8C1T would have libvterm write C1 bytes into the program's input).
    if (c == 'G' && sequence_ == "\x1b ") {
        return;
    }
    if (!ignore_) {
        sequence_.push_back(static_cast<char>(c));
        out.append(sequence_);
    }
}

void TerminalInputFilter::finishParameter() {
    if (value_ >= 0 && !ignore_) {
        sequence_.append(std::to_string(value_));
    }
    value_ = -1;
}

void TerminalInputFilter::csi(std::uint8_t c, std::string& out) {
    if (aborts(c)) {
        out.push_back(static_cast<char>(c));
        toGround();
        return;
    }
    if (c == escapeByte) {
        startEscape();
        return;
    }
    if (c < 0x20) {
        out.push_back(static_cast<char>(c)); // acts at once, as inside a CSI anywhere
        return;
    }
    if (c == deleteByte) {
        return;
    }
    if (c >= 0x80) { // the CSI is broken off
        toGround();
        ground(c, out);
        return;
    }
    if (c >= 0x40) {
        toGround();
        finishParameter();
        // libvterm repeats the last character (REP) by its width, forever when that width is 0: it is
        // let through only after a character of one cell.
        if (c == 'b' && leaders_ == 0 && intermediates_ == 0 && !repeatable_) {
            return;
        }
        if (!ignore_) {
            sequence_.push_back(static_cast<char>(c));
            out.append(sequence_);
        }
        return;
    }
    if (c <= 0x2F) {
        finishParameter();
        if (++intermediates_ > intermediateLimit) {
            ignore_ = true;
        } else if (!ignore_) {
            sequence_.push_back(static_cast<char>(c));
        }
        return;
    }
    if (intermediates_ > 0) {
        ignore_ = true; // parameters after intermediates
        return;
    }
    if (c >= 0x3C) {
        if (parametersStarted_ || ++leaders_ > leaderLimit) {
            ignore_ = true;
        } else {
            sequence_.push_back(static_cast<char>(c));
        }
        return;
    }
    parametersStarted_ = true;
    if (c <= '9') {
        value_ = std::min(valueLimit, std::max(value_, 0L) * 10 + (c - '0'));
        return;
    }
    // ";" or ":" end a parameter or a sub-parameter; each takes one of libvterm's 16 places.
    finishParameter();
    if (++separators_ >= parameterLimit) {
        ignore_ = true;
    } else if (!ignore_) {
        sequence_.push_back(static_cast<char>(c));
    }
}

void TerminalInputFilter::string(std::uint8_t c, std::string& out) {
    if (c == bell) {
        endString("\x07", out);
        return;
    }
    if (c == escapeByte) {
        state_ = State::stringEscape;
        return;
    }
    if (aborts(c)) {
        out.push_back(static_cast<char>(c));
        toGround();
        return;
    }
    if (c < 0x20 || c == deleteByte || !keepsByte(c)) {
        return; // control bytes have no place in a string
    }
    switch (stringKind_) {
    case StringKind::osc:
        out.push_back(static_cast<char>(c));
        break;
    case StringKind::dcs:
        if (request_.size() < statusRequestLimit) {
            request_.push_back(static_cast<char>(c));
        } else {
            stringKind_ = StringKind::ignored;
        }
        break;
    case StringKind::ignored:
        break;
    }
}

void TerminalInputFilter::endString(std::string_view terminator, std::string& out) {
    toGround();
    if (stringKind_ == StringKind::osc) {
        out.append(terminator);
    } else if (stringKind_ == StringKind::dcs &&
               std::find(knownStatusRequests.begin(), knownStatusRequests.end(), request_) !=
                   knownStatusRequests.end()) {
        out.append("\x1bP").append(request_).append(terminator);
    }
}

void TerminalInputFilter::stringEscape(std::uint8_t c, std::string& out) {
    if (c == '\\') {
        endString("\x1b\\", out);
        return;
    }
    if (aborts(c)) {
        out.push_back(static_cast<char>(c));
        toGround();
        return;
    }
    if ((c < 0x20 && c != escapeByte) || c == deleteByte) {
        return; // dropped as in the string; the escape still waits for its byte
    }
    // Another sequence begins and cuts the string off unfinished: CAN drops it in libvterm too.
    if (stringKind_ == StringKind::osc) {
        out.push_back(static_cast<char>(cancel));
    }
    utf8Expected_ = 0;
    startEscape();
    escape(c, out);
}

} // namespace corvanta
