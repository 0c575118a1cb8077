#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <cstdint>
#include <optional>

namespace corvanta {

// The intervals of the dashboard's refresh loop and how the window's visibility and battery power
// stretch them.
struct RefreshCadence {
    // How long a recorded request to merge still counts as recent, keeping the pull request in flight.
    static constexpr double mergeRequestPatience = 3600;
    static constexpr std::int64_t batteryPollSeconds = 60;
    static constexpr std::int64_t occludedPollSeconds = 60;
    static constexpr std::int64_t batteryOccludedPollSeconds = 300;
    static constexpr double panesSeconds = 60;
    static constexpr double batteryPanesSeconds = 300;
    static constexpr double paneLoadSecondsOnMains = 30;
    static constexpr double batteryPaneLoadSeconds = 300;
    static constexpr double batterySlowdown = 5;

    static std::int64_t pollSeconds(std::int64_t setting, bool visible, bool onBattery);
    static bool panesDue(std::optional<Date> lastRead, Date now, bool onBattery);
    static double slowed(double interval, bool onBattery);
    static double paneLoadSeconds(bool onBattery);
};

} // namespace corvanta
