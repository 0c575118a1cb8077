#pragma once

#include <array>
#include <exception>
#include <string_view>

namespace corvanta::GitHubOutage {

// Lower-case phrases of failure texts that mean GitHub, or the network on the way to it, is down.
// The last is the phrase of the application's own refusal to run without a network.
inline constexpr std::array<std::string_view, 16> markers{
    "http 500",
    "http 502",
    "http 503",
    "http 504",
    "no server is currently available",
    "service unavailable",
    "bad gateway",
    "gateway timeout",
    "timed out",
    "could not resolve host",
    "connection refused",
    "network is unreachable",
    "the internet connection appears to be offline",
    "error connecting to",
    "check your internet connection",
    "no route to the network",
};

// Whether the text, in any letter case, contains one of the markers.
bool isLikely(std::string_view text);
// The same test of the error's message.
bool isLikely(const std::exception& error);
// Whether the error is a refusal to run for want of a network route.
bool isOffline(const std::exception& error);

} // namespace corvanta::GitHubOutage
