#pragma once

#include <string>

namespace corvanta {

// Where the workbench tells the user about work that waits: the desktop's notification server and
// the count of waiting rows. Neither call waits for the desktop, and neither fails.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Title and body are plain text, shaped by agents and GitHub.
    virtual void post(const std::string& title, const std::string& body) = 0;
    // The number of rows waiting for the user; 0 removes the count.
    virtual void showCount(int count) = 0;
};

} // namespace corvanta
