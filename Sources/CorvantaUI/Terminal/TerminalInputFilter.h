#pragma once

// Stands between a program's output and libvterm, which trusts its input more than agent output
// deserves: it keeps 16 arguments per CSI and writes past them on the 17th (":" and ";" alike), reads
// past the written buffer when a string (OSC, DCS) is cut by a control byte at the end of a write,
// and formats an unknown status request (DCS $ q) with a bad argument. The filter passes on only
// sequences libvterm handles soundly, each one whole in a single write:
// - CSI with at most 16 parameters and sub-parameters, each at most 65535, a short leader and short
//   intermediates; other CSIs are dropped. Control bytes inside a CSI are passed on before it. A
//   repeat (REP), which libvterm loops on forever after a character of no width, only after ASCII.
// - OSC strings without control bytes; a string cut by an escape is ended by CAN before the escape.
// - Escapes, except a switch of answers to 8-bit controls (S8C1T).
// - DCS only as the status requests libvterm answers ("$q" and "m", "r", "s", " q" or "\"q");
//   SOS, PM and APC strings are dropped.
// - Text without raw C1 bytes (0x80-0x9F) that are not part of a UTF-8 sequence, and without C1
//   controls written in UTF-8 (U+0080-U+009F), whose width libvterm takes as -1.
// Sequences may be split across writes: an unfinished one is held until a later write completes it,
// so the output does not depend on where the input was cut. No Qt: the fuzz targets build it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanta {

class TerminalInputFilter {
public:
    static constexpr int parameterLimit = 16;
    static constexpr long valueLimit = 65535;

    // Appends to `out` what of `bytes` is safe to hand to libvterm now.
    void filter(std::span<const std::uint8_t> bytes, std::string& out);
    void filter(std::string_view bytes, std::string& out);

private:
    enum class State { ground, escape, csi, string, stringEscape };
    enum class StringKind { osc, dcs, ignored };

    void ground(std::uint8_t c, std::string& out);
    void escape(std::uint8_t c, std::string& out);
    void csi(std::uint8_t c, std::string& out);
    void string(std::uint8_t c, std::string& out);
    void stringEscape(std::uint8_t c, std::string& out);
    void startEscape();
    void toGround();
    void finishParameter();
    void endString(std::string_view terminator, std::string& out);
    // Whether `c` stays: false for a raw C1 byte that continues no UTF-8 sequence.
    bool keepsByte(std::uint8_t c);

    State state_ = State::ground;
    int utf8Expected_ = 0;    // continuation bytes the current UTF-8 sequence still needs
    bool repeatable_ = false; // the last character shown was printable ASCII
    bool heldLead_ = false;   // 0xC2 waits for the byte that tells whether it begins a C1 control

    // The escape or CSI being read, as it will be written; `ignore_` drops it at its end.
    std::string sequence_;
    bool ignore_ = false;
    int intermediates_ = 0;
    int leaders_ = 0;
    int separators_ = 0;
    long value_ = -1; // the parameter being read; -1 while it has no digit
    bool parametersStarted_ = false;

    StringKind stringKind_ = StringKind::ignored;
    std::string request_; // a DCS, held until its end shows whether libvterm knows it
};

} // namespace corvanta
