/*
 * Ties each agent event to the keys of its settings and reads the user's choices through them.
 * `notifies` and `badges` share one rule for a missing value, while `sound` falls back to a file
 * for the event. Nothing is written here, so a default does not turn into a stored choice.
 */
#include "CorvantaUI/Foundation/NotificationPreferences.h"

namespace corvanta::NotificationPreferences {

namespace {

// Presence is asked first, so that a missing key counts as true while a stored false still does
// its work.
bool boolDefaultingTrue(const UserDefaults& defaults, const std::string& key) {
    if (!defaults.contains(key))
        return true;
    return defaults.boolean(key);
}

} // namespace

std::string enabledKey(Event event) {
    switch (event) {
    case Event::done:
        return "notifyFinished";
    case Event::blocked:
        return "notifyNeedsInput";
    case Event::output:
        return "notifyOutput";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new event lacks a case.
    return "notifyOutput";
}

std::string badgeKey(Event event) {
    switch (event) {
    case Event::done:
        return "badgeDone";
    case Event::blocked:
        return "badgeNeedsInput";
    case Event::output:
        return "badgeOutput";
    }
    return "badgeOutput";
}

std::optional<std::string> soundKey(Event event) {
    switch (event) {
    case Event::done:
        return "completionSound";
    case Event::blocked:
        return "needsInputSound";
    case Event::output:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string defaultSound(Event event) {
    switch (event) {
    case Event::done:
        return "/usr/share/sounds/freedesktop/stereo/complete.oga";
    case Event::blocked:
        return "/usr/share/sounds/freedesktop/stereo/message-new-instant.oga";
    case Event::output:
        return "";
    }
    return "";
}

bool notifies(const UserDefaults& defaults, Event event) {
    return boolDefaultingTrue(defaults, enabledKey(event));
}

bool badges(const UserDefaults& defaults, Event event) {
    return boolDefaultingTrue(defaults, badgeKey(event));
}

std::string sound(const UserDefaults& defaults, Event event) {
    auto key = soundKey(event);
    // An event without a key ends here, before the defaults are read.
    if (!key)
        return "";
    // Being stored decides, not the content: an empty string is still a value and is returned in
    // place of the default.
    if (auto stored = defaults.string(*key))
        return *stored;
    return defaultSound(event);
}

} // namespace corvanta::NotificationPreferences
