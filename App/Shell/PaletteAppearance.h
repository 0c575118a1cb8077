#pragma once

#include "CorvantaDomain/Terminal/TerminalAppearance.h"

#include <atomic>
#include <functional>
#include <memory>

namespace corvanta {

// The application's light or dark appearance as its palette shows it now, readable from any
// thread. Services ask it on workers, where the palette must not be touched, so the main thread
// reads the palette once at the start and again whenever the application's palette changes (a
// desktop theme switched to dark, say).
class PaletteAppearance {
public:
    // Reads the application's palette and follows its changes while the answer is kept; light when
    // there is no GUI application.
    static std::function<TerminalAppearance()> follow();

    // Dark for a window colour darker than mid grey.
    static TerminalAppearance ofApplicationPalette();
};

} // namespace corvanta
