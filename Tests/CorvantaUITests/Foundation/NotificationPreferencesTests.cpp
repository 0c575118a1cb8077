/*
 * Checks how notification settings are read from a key-value store, first with nothing stored and
 * then with choices stored for single events. An absent key means the default, while a stored
 * value wins even when it turns something off. Each test owns its in-memory store, so no setting
 * passes from one to the other.
 */
#include "CorvantaUI/Foundation/NotificationPreferences.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::NotificationPreferences;

TEST(NotificationPreferences, EverythingIsOnAndChimesOnAFreshInstallation) {
    InMemoryUserDefaults defaults;
    for (auto event : allCases) {
        EXPECT_TRUE(notifies(defaults, event));
        EXPECT_TRUE(badges(defaults, event));
    }
    EXPECT_EQ(sound(defaults, Event::done), "/usr/share/sounds/freedesktop/stereo/complete.oga");
    EXPECT_EQ(sound(defaults, Event::blocked),
              "/usr/share/sounds/freedesktop/stereo/message-new-instant.oga");
    EXPECT_EQ(sound(defaults, Event::output), "");
    EXPECT_EQ(soundKey(Event::output), std::nullopt);
}

TEST(NotificationPreferences, StoredChoicesOverrideTheDefaultsPerEvent) {
    InMemoryUserDefaults defaults;
    defaults.set("badgeNeedsInput", UserDefaults::Value(false));
    // Text works as a boolean too: "NO" reads as false.
    defaults.set("notifyFinished", UserDefaults::Value("NO"));
    defaults.set("completionSound", UserDefaults::Value(""));
    defaults.set("needsInputSound", UserDefaults::Value("/home/me/.local/share/sounds/ping.oga"));
    EXPECT_FALSE(badges(defaults, Event::blocked));
    EXPECT_TRUE(badges(defaults, Event::done));
    EXPECT_TRUE(badges(defaults, Event::output));
    EXPECT_FALSE(notifies(defaults, Event::done));
    EXPECT_TRUE(notifies(defaults, Event::blocked));
    EXPECT_EQ(sound(defaults, Event::done), ""); // silence, not the default
    EXPECT_EQ(sound(defaults, Event::blocked), "/home/me/.local/share/sounds/ping.oga");

    // Removing a key is not the same as storing an empty text: the default sound comes back
    // instead of silence.
    defaults.remove("completionSound");
    defaults.remove("badgeNeedsInput");
    EXPECT_EQ(sound(defaults, Event::done), defaultSound(Event::done));
    EXPECT_TRUE(badges(defaults, Event::blocked));
}
