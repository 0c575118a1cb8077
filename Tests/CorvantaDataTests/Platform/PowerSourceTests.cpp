/*
 * Builds folders laid out like the kernel's power supply folder, one subfolder per supply with one
 * file per attribute, and asks PowerSource whether the machine runs on battery. The answer is yes
 * only if a system battery is discharging and no charger is online. The last test compares this
 * with the running machine.
 */
#include "CorvantaData/Platform/PowerSource.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
namespace fs = std::filesystem;

namespace {

using Supply = std::map<std::string, std::string>; // attribute file → contents

void makeSupply(const TemporaryDirectory& folder, const std::string& name, const Supply& attributes) {
    std::filesystem::create_directories(folder.path() / name);
    for (const auto& [attribute, value] : attributes)
        writeFile(folder / (name + "/" + attribute), value + "\n"); // sysfs ends every value with a line feed
}

TEST(PowerSource, ReadsTheSupplyFolder) {
    struct Case {
        const char* name;
        std::map<std::string, Supply> supplies;
        bool onBattery;
    };
    // Used with different chargers beside it, so that in those cases only the charger decides. An
    // `online` of 2 must count as much as 1, and only 0 leaves the machine on battery.
    const Supply discharging{
        {"type", "Battery"}, {"scope", "System"}, {"status", "Discharging"}, {"present", "1"}};
    const Case cases[] = {
        {"desktop without supplies", {}, false},
        {"discharging, mains off",
         {{"BAT0", discharging}, {"AC", {{"type", "Mains"}, {"online", "0"}}}},
         true},
        {"discharging, no mains entry", {{"BAT0", discharging}}, true},
        {"discharging, mains on",
         {{"BAT0", discharging}, {"AC", {{"type", "Mains"}, {"online", "1"}}}},
         false},
        {"charging",
         {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}},
          {"AC", {{"type", "Mains"}, {"online", "1"}}}},
         false},
        {"full, unplugged", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}}, false},
        {"USB-C charger online (programmable)",
         {{"BAT0", discharging}, {"ucsi-source-psy-1", {{"type", "USB"}, {"online", "2"}}}},
         false},
        {"USB-C port without charger",
         {{"BAT0", discharging}, {"ucsi-source-psy-1", {{"type", "USB"}, {"online", "0"}}}},
         true},
        {"only a mouse battery discharging",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}}},
         false},
        {"mouse battery beside mains",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}},
          {"AC", {{"type", "Mains"}, {"online", "1"}}}},
         false},
        {"battery slot empty",
         {{"BAT1", {{"type", "Battery"}, {"present", "0"}, {"status", "Discharging"}}}},
         false},
        {"entry without a type", {{"odd", {{"status", "Discharging"}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the supplies of the case before out of the answer.
        TemporaryDirectory folder;
        for (const auto& [name, attributes] : c.supplies)
            makeSupply(folder, name, attributes);
        EXPECT_EQ(PowerSource::isOnBattery(folder.string()), c.onBattery);
    }
}

TEST(PowerSource, MissingFolderMeansMainsPower) {
    TemporaryDirectory folder;
    // A folder that does not exist is an answer, not a failure: the call returns false and does
    // not throw.
    EXPECT_FALSE(PowerSource::isOnBattery(folder / "absent"));
}

TEST(PowerSource, ReadsAnewOnEveryCall) {
    TemporaryDirectory folder;
    // Neither `scope` nor `present` is given here, and the battery still counts. Only a scope of
    // Device or a `present` of 0 rules one out in the cases above.
    makeSupply(folder, "BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
    makeSupply(folder, "AC", {{"type", "Mains"}, {"online", "0"}});
    EXPECT_TRUE(PowerSource::isOnBattery(folder.string()));
    // Only this one file changes between the two calls, so an answer kept from the first call
    // would fail the check.
    writeFile(folder / "AC/online", "1\n");
    EXPECT_FALSE(PowerSource::isOnBattery(folder.string()));
}

TEST(PowerSource, ThisMachineAnswers) {
    // The plain call reads the kernel's own folder; a machine without a system battery there is
    // never on battery.
    bool onBattery = PowerSource::isOnBattery();
    EXPECT_EQ(onBattery, PowerSource::isOnBattery(PowerSource::standardSupplyFolder));
    bool hasBattery = false;
    std::error_code error;
    // With the error code, a missing folder gives an empty loop instead of an exception, and
    // `hasBattery` stays false.
    for (const auto& entry : fs::directory_iterator(PowerSource::standardSupplyFolder, error)) {
        std::ifstream type(entry.path() / "type");
        std::string word;
        // getline drops the line feed, so the word compares equal. A mouse battery also counts
        // here, which merely skips the check below.
        hasBattery = hasBattery || (std::getline(type, word) && word == "Battery");
    }
    // With a battery the right answer depends on whether the machine is plugged in at the moment,
    // so nothing is expected then.
    if (!hasBattery) {
        EXPECT_FALSE(onBattery);
    }
}

} // namespace
