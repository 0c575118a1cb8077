#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanta {

class TerminalView;

// What a terminal view reports to the object that connects it to a program.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;

    // Bytes for the program: typed keys, pastes, mouse reports and the terminal's answers to queries.
    virtual void send(TerminalView& view, std::span<const std::uint8_t> bytes) = 0;
    // The grid changed to `columns` × `rows` cells.
    virtual void sizeChanged(TerminalView& view, int columns, int rows) {
        (void)view;
        (void)columns;
        (void)rows;
    }
    virtual void bell(TerminalView& view) { (void)view; }
    // The user Ctrl-clicked a link in the text.
    virtual void requestOpenLink(TerminalView& view, const std::string& link) {
        (void)view;
        (void)link;
    }
    // The program asked to put `bytes` on the clipboard (OSC 52).
    virtual void clipboardCopy(TerminalView& view, std::span<const std::uint8_t> bytes) {
        (void)view;
        (void)bytes;
    }
    // The program asked for the clipboard; none refuses.
    virtual std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView& view) {
        (void)view;
        return std::nullopt;
    }
};

} // namespace corvanta
