#pragma once

#include "CorvantaUI/Kit/Deadline.h"
#include "CorvantaUI/Panes/TerminalChannel.h"

#include <functional>
#include <string>

namespace corvanta {

class ErrorLog;

// What a terminal pane reaches beyond its own views, passed in by the window that makes it.
struct TerminalPaneServices {
    ErrorLog* errorLog = nullptr;
    // Opens a web link the user clicked in the terminal (the built-in browser, or the external one).
    std::function<void(const std::string&)> openLink;
    // Makes the attach channel of an agent pane.
    TerminalChannelFactory channels;
    // Schedules the frame deadline of each attach.
    DeadlineScheduler deadlines;
};

} // namespace corvanta
