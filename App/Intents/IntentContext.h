#pragma once

#include <functional>
#include <string>

namespace corvanta {

class AppDependencies;

// What an intent may reach of the running application: the composition root (none while it is
// still being built) and a way to bring the main window to the front, handed the desktop's
// activation token when the caller had one.
struct IntentContext {
    AppDependencies* app = nullptr;
    std::function<void(const std::string& activationToken)> activate = [](const std::string&) {};
};

} // namespace corvanta
