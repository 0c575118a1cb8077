#pragma once

#include <array>
#include <string_view>

namespace corvanta {

// The intents offered with phrases, in their order. Each phrase is followed by the application's
// name; with no voice framework on the desktop, `corvanta intents --list` prints them, each title
// with the command that does the same.
struct CorvantaShortcut {
    std::string_view intent;
    std::array<std::string_view, 2> phrases; // an empty second phrase is none
    std::string_view shortTitle;
    std::string_view command; // its words after "corvanta"
};

inline constexpr std::array<CorvantaShortcut, 2> corvantaShortcuts{{
    {"WhatNeedsMeIntent",
     {"What needs me in ", "Which agents are waiting in "},
     "What Needs Me",
     "what-needs-me"},
    {"StartSessionIntent",
     {"Start an agent in ", ""},
     "Start Agent Session",
     "start-agent-session --repository PATH"},
}};

} // namespace corvanta
