/*
 * Decides from the kernel's power-supply attribute files whether the machine runs on battery.
 * Every entry of the folder is looked at until an online charger settles the answer as false; a
 * discharging battery is merely remembered, because a charger may be listed after it. A UPS counts
 * neither way.
 */
#include "CorvantaData/Platform/PowerSource.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace corvanta::PowerSource {

namespace {

// Gives the first line without trailing blanks; a file that is missing, unreadable or empty gives
// nullopt, which equals none of the texts compared below.
std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
    std::ifstream in(supply / name);
    std::string value;
    if (!in || !std::getline(in, value))
        return std::nullopt;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r'))
        value.pop_back();
    return value;
}

} // namespace

bool isOnBattery() {
    return isOnBattery(standardSupplyFolder);
}

bool isOnBattery(const std::string& supplyFolder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(supplyFolder, error);
    if (error)
        return false;
    bool batteryDischarging = false;
    for (const auto& entry : entries) {
        const auto& supply = entry.path();
        // Batteries of a mouse or a keyboard say nothing about what powers the machine.
        if (attribute(supply, "scope") == "Device")
            continue;
        auto type = attribute(supply, "type");
        if (!type)
            continue;
        if (*type == "Battery") {
            // A battery without this attribute counts as present.
            if (attribute(supply, "present") == "0")
                continue;
            if (attribute(supply, "status") == "Discharging")
                batteryDischarging = true;
        } else if (*type != "UPS") {
            // Mains, USB and wireless chargers: "online" is 1 or 2 (programmable) while they feed the
            // machine.
            auto online = attribute(supply, "online");
            // With a battery at "Discharging", a charger at "1" makes the result false, and one at
            // "0" leaves it true.
            if (online && !online->empty() && *online != "0")
                return false;
        }
    }
    return batteryDischarging;
}

} // namespace corvanta::PowerSource
