#pragma once

#include <string>

namespace corvanta::PowerSource {

// The kernel's power-supply class folder.
inline constexpr const char* standardSupplyFolder = "/sys/class/power_supply";

// Whether the machine runs on battery right now: a system battery discharges and no external
// supply is online. Read anew on every call; a missing or unreadable folder reads as mains power.
bool isOnBattery();
bool isOnBattery(const std::string& supplyFolder);

} // namespace corvanta::PowerSource
