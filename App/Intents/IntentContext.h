#pragma once

#include <functional>
#include <string>

namespace corvanta {

class DashboardModel;
class UserDefaults;

// What an intent may reach of the running application: its dashboard and settings (none while the
// composition root is still being built) and a way to bring the main window to the front, handed
// the desktop's activation token when the caller had one.
struct IntentContext {
    DashboardModel* dashboard = nullptr;
    UserDefaults* defaults = nullptr;
    std::function<void(const std::string& activationToken)> activate = [](const std::string&) {};
};

} // namespace corvanta
