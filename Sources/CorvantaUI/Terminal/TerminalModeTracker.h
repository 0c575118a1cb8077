#pragma once

// The terminal modes libvterm keeps to itself, read from the output stream as it passes: bracketed
// paste (DECSET 2004), application cursor keys (DECSET 1) and the progressive keyboard flags a
// program pushes, pops or sets (CSI > u, CSI < u, CSI = u); and the clipboard requests (OSC 52),
// whose payload libvterm would cut short. Sequences may be split across chunks.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace corvanta {

class TerminalModeTracker {
public:
    void scan(std::span<const std::uint8_t> bytes);
    void reset();

    bool bracketedPaste() const { return bracketedPaste_; }
    bool applicationCursor() const { return applicationCursor_; }
    // The flags on top of the keyboard stack; 0 when the program asked for none.
    std::uint32_t keyboardFlags() const { return keyboardFlags_.empty() ? 0 : keyboardFlags_.back(); }

    // Told the payload of every complete clipboard request: the text after "52;".
    std::function<void(std::string_view)> onClipboardRequest;
    static constexpr std::size_t clipboardLimit = 8 * 1024 * 1024; // longer requests are dropped

private:
    enum class State { ground, escape, escapeIntermediate, csi, string, stringEscape };

    void finishCsi(std::uint8_t final);
    void finishString();
    void setPrivateMode(long mode, bool on);

    State state_ = State::ground;
    std::string parameters_; // leader, digits, separators and intermediates of the CSI being read
    bool operatingSystemCommand_ = false;
    bool collecting_ = false; // the string may be a clipboard request
    std::string collected_;
    bool bracketedPaste_ = false;
    bool applicationCursor_ = false;
    std::vector<std::uint32_t> keyboardFlags_;
};

} // namespace corvanta
