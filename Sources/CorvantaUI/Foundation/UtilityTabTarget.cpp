/*
 * Turns requests into stored counters: each call reads a number from the defaults, adds one and
 * writes it back, so every request changes the value.
 */
#include "CorvantaUI/Foundation/UtilityTabTarget.h"

namespace corvanta::UtilityTabTarget {

void increment(UserDefaults& defaults, const std::string& counter) {
    defaults.set(counter, UserDefaults::Value(defaults.integer(counter) + 1));
}

void requestSidebarRefresh(UserDefaults& defaults) {
    increment(defaults, dashboardRefreshKey);
}

void pullRequestCacheChanged(UserDefaults& defaults) {
    increment(defaults, pullRequestCacheKey);
}

} // namespace corvanta::UtilityTabTarget
