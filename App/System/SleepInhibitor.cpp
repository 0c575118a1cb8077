/*
 * Holds or drops one lock according to the live work and the setting, which is read afresh at each
 * update().
 */
#include "System/SleepInhibitor.h"

#include "CorvantaData/Platform/AppSettings.h"

namespace corvanta {

SleepInhibitor::SleepInhibitor(const UserDefaults& defaults, Take take)
    : defaults_(defaults), take_(std::move(take)) {}

void SleepInhibitor::update(bool hasLiveWork) {
    if (hasLiveWork && AppSettings::inhibitsSleep(defaults_)) {
        // A lock already held is kept.
        if (!activity_)
            activity_ = take_();
        return;
    }
    activity_.reset();
}

} // namespace corvanta
