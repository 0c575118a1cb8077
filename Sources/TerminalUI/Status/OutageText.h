#pragma once

#include <string_view>

namespace corvanta::OutageText {

// Whether a failure text looks like GitHub, or the network on the way to it, being down.
bool isLikely(std::string_view description);
// Whether a failure is the system's own refusal to run without a network route.
bool isOffline(std::string_view description);

} // namespace corvanta::OutageText
