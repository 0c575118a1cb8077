/*
 * Reads, stores and removes one remembered branch per key in the user defaults passed in. Reading
 * and writing share one key builder, so they meet at the same entry.
 */
#include "CorvantaDomain/Repositories/StackSelection.h"

namespace corvanta::StackSelection {

// A key of "/work/app" becomes "stackSelection#/work/app"; changing the prefix would orphan
// entries already stored.
std::string defaultsKey(const std::string& key) {
    return "stackSelection#" + key;
}

std::optional<std::string> branch(const UserDefaults& defaults, const std::string& key) {
    return defaults.string(defaultsKey(key));
}

void remember(UserDefaults& defaults, const std::optional<std::string>& branch, const std::string& key) {
    if (branch)
        defaults.set(defaultsKey(key), UserDefaults::Value(*branch));
    else
        defaults.remove(defaultsKey(key));
}

} // namespace corvanta::StackSelection
