#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta::RouteTable {

// Whether the kernel's routing tables hold a usable default route (IPv4 or IPv6); absent when the
// tables could not be read.
std::optional<bool> hasDefaultRoute();

// What a run of rtnetlink messages from a route dump says so far.
struct DumpScan {
    bool defaultRoute = false;
    bool done = false;   // the dump's end was seen
    bool failed = false; // the kernel answered with an error
};

// Scans one received block of a route dump answering request `sequence`, adding to `scan`.
void scanDump(std::string_view messages, uint32_t sequence, DumpScan& scan);

} // namespace corvanta::RouteTable
