#include "CorvantaDomain/Kit/UserDefaults.h"
#include "System/SleepInhibitor.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Counts the locks taken and how many are held now.
struct Locks {
    int taken = 0;
    std::shared_ptr<int> held = std::make_shared<int>(0);

    // The returned function points back at this object, so the Locks must outlive the inhibitor;
    // the tests declare it first for that reason.
    SleepInhibitor::Take take() {
        return [this]() -> std::shared_ptr<void> {
            ++taken;
            ++*held;
            // The deleter shares ownership of the count, so releasing a token does not depend on
            // the Locks object itself.
            return std::shared_ptr<void>(new int(0), [held = held](void* token) {
                delete static_cast<int*>(token);
                --*held;
            });
        };
    }
};

struct Case {
    const char* name;
    std::optional<bool> setting; // none: never set
    std::vector<bool> updates;
    int taken;
    int heldAtEnd;
};

TEST(SleepInhibitorTest, HoldsAtMostOneLockWhileThereIsLiveWorkAndTheSettingAllows) {
    const Case cases[] = {
        {"live work again and again takes one lock", std::nullopt, {true, true, true}, 1, 1},
        {"live work ending lets it go", true, {true, false}, 1, 0},
        {"no live work with nothing held does nothing", true, {false, false}, 0, 0},
        {"live work returning takes a new one", std::nullopt, {true, false, true}, 2, 1},
        {"the setting off takes none", false, {true, true}, 0, 0},
    };
    for (const auto& c : cases) {
        InMemoryUserDefaults defaults;
        if (c.setting)
            defaults.set("inhibitsSleepWhileWorking", *c.setting);
        Locks locks;
        SleepInhibitor inhibitor(defaults, locks.take());
        // For {true, false, true} the first update takes a lock, the second releases it and the
        // third takes another: two taken, one held.
        for (bool live : c.updates)
            inhibitor.update(live);
        EXPECT_EQ(locks.taken, c.taken) << c.name;
        EXPECT_EQ(*locks.held, c.heldAtEnd) << c.name;
        EXPECT_EQ(inhibitor.isHolding(), c.heldAtEnd == 1) << c.name;
    }
}

TEST(SleepInhibitorTest, AnUpdateWithTheSettingTurnedOffLetsTheHeldLockGo) {
    InMemoryUserDefaults defaults;
    Locks locks;
    SleepInhibitor inhibitor(defaults, locks.take());
    inhibitor.update(true);
    ASSERT_EQ(*locks.held, 1);
    defaults.set("inhibitsSleepWhileWorking", false);
    // Live work is still reported here, so only the changed setting can account for the release.
    inhibitor.update(true);
    EXPECT_EQ(*locks.held, 0);
    EXPECT_EQ(locks.taken, 1);
}

} // namespace
} // namespace corvanta
