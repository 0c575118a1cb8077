#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <string>

namespace corvanta {

// The keys through which any view asks the main window to act. A request is a counter: the sender
// writes the request's companion values first, then moves the counter on by one; readers act on every
// change of the counter.
namespace UtilityTabTarget {

inline constexpr const char* key = "utilityTab";
inline constexpr const char* visibilityKey = "showsUtilityPane";
inline constexpr const char* addressKey = "browserAddress";
inline constexpr const char* requestKey = "browserRequest";
inline constexpr const char* dashboardRefreshKey = "dashboardRefreshRequest";
inline constexpr const char* pullRequestCacheKey = "pullRequestCacheGeneration";

inline constexpr const char* browser = "browser";
inline constexpr const char* editor = "editor";
inline constexpr const char* errors = "errors";

// Moves a request counter on by one (an absent counter reads as 0).
void increment(UserDefaults& defaults, const std::string& counter);

// Refresh the dashboard's selected row now.
void requestSidebarRefresh(UserDefaults& defaults);
// Cached pull-request data has changed; views showing it reload.
void pullRequestCacheChanged(UserDefaults& defaults);

} // namespace UtilityTabTarget

} // namespace corvanta
