/*
 * Picks refresh intervals in seconds from the window's visibility and the power source; nothing is
 * stored between calls.
 */
#include "CorvantaDomain/Repositories/RefreshCadence.h"

#include <algorithm>

namespace corvanta {

std::int64_t RefreshCadence::pollSeconds(std::int64_t setting, bool visible, bool onBattery) {
    // A hidden window ignores the setting: 600 still polls every 60 on mains.
    if (!visible)
        return onBattery ? batteryOccludedPollSeconds : occludedPollSeconds;
    // On battery the setting can only lengthen the wait: 10 becomes 60, while 120 stays 120.
    return onBattery ? std::max(setting, batteryPollSeconds) : setting;
}

bool RefreshCadence::panesDue(std::optional<Date> lastRead, Date now, bool onBattery) {
    // Panes never read are due at once.
    if (!lastRead)
        return true;
    return now.secondsSince(*lastRead) >= (onBattery ? batteryPanesSeconds : panesSeconds);
}

double RefreshCadence::slowed(double interval, bool onBattery) {
    return onBattery ? interval * batterySlowdown : interval;
}

double RefreshCadence::paneLoadSeconds(bool onBattery) {
    return onBattery ? batteryPaneLoadSeconds : paneLoadSecondsOnMains;
}

} // namespace corvanta
