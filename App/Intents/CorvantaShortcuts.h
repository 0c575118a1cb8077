#pragma once

#include <array>
#include <string_view>

namespace corvanta {

// The intents offered with phrases, in their order. Each phrase is followed by the application's
// name; with no voice framework on the desktop, `corvanta intents --list` prints them.
struct CorvantaShortcut {
    std::string_view intent;
    std::array<std::string_view, 2> phrases; // an empty second phrase is none
    std::string_view shortTitle;
    std::string_view symbol;
};

inline constexpr std::array<CorvantaShortcut, 2> corvantaShortcuts{{
    {"WhatNeedsMeIntent",
     {"What needs me in ", "Which agents are waiting in "},
     "What Needs Me",
     "questionmark.circle"},
    {"StartSessionIntent", {"Start an agent in ", ""}, "Start Agent Session", "play.circle"},
}};

} // namespace corvanta
