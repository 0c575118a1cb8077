#pragma once

#include <cstdint>
#include <span>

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
};

} // namespace corvanta
