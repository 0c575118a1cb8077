#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <array>
#include <optional>
#include <string>

namespace corvanta::NotificationPreferences {

// The agent events the user can be told about.
enum class Event { done, blocked, output };
inline constexpr std::array<Event, 3> allCases{Event::done, Event::blocked, Event::output};

// "notifyFinished", "notifyNeedsInput", "notifyOutput".
std::string enabledKey(Event event);
// "badgeDone", "badgeNeedsInput", "badgeOutput".
std::string badgeKey(Event event);
// "completionSound", "needsInputSound"; none for output, which never plays a sound.
std::optional<std::string> soundKey(Event event);
// A sound of the desktop's sound theme; empty for output.
std::string defaultSound(Event event);

// Whether a notification is posted for the event; true until the user turns it off.
bool notifies(const UserDefaults& defaults, Event event);
// Whether the event counts in the badge; true until the user turns it off.
bool badges(const UserDefaults& defaults, Event event);
// The sound file to play; empty means silence (also when the user stored an empty path).
std::string sound(const UserDefaults& defaults, Event event);

} // namespace corvanta::NotificationPreferences
