#pragma once

#include <functional>
#include <memory>

namespace corvanta {

class UserDefaults;

// Keeps idle system sleep off while the window has live work (a shell tab or a running agent
// session) and the "inhibitsSleepWhileWorking" setting is on: at most one lock is held at a time.
// The display may still sleep, and a suspend the user asks for still happens.
class SleepInhibitor {
public:
    static constexpr const char* reason = "Agent sessions or shells are running";

    // Takes a lock and hands back its handle; the lock ends when the handle is let go.
    using Take = std::function<std::shared_ptr<void>()>;

    SleepInhibitor(const UserDefaults& defaults, Take take);

    // Takes the lock when there is live work and the setting is on and none is held; otherwise lets
    // a held lock go.
    void update(bool hasLiveWork);
    bool isHolding() const { return activity_ != nullptr; }

private:
    const UserDefaults& defaults_;
    Take take_;
    std::shared_ptr<void> activity_;
};

} // namespace corvanta
