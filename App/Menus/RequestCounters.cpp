/*
 * Writes the menu's requests into the user defaults. Functions with companion values store them
 * first and then move a counter through increment(), while showUtilityTab() only stores state.
 */
#include "Menus/RequestCounters.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"

namespace corvanta::RequestCounters {

void increment(UserDefaults& defaults, const std::string& counter) {
    UtilityTabTarget::increment(defaults, counter);
}

// The type is checked before the value is read, so a missing entry or one of another type, such as
// a string, counts as shown.
bool showsUtilityPane(const UserDefaults& defaults) {
    auto stored = defaults.object(showsUtilityPaneKey);
    return stored && (stored->is_boolean() || stored->is_number()) ? defaults.boolean(showsUtilityPaneKey)
                                                                   : true;
}

void showUtilityTab(UserDefaults& defaults, std::string_view tab) {
    defaults.set(showsUtilityPaneKey, true);
    defaults.set(utilityTabKey, std::string(tab));
}

void requestNewShell(UserDefaults& defaults) {
    // The shell tab is chosen before the counter moves, so an observer of the counter finds the
    // tab already stored.
    showUtilityTab(defaults, "shell");
    increment(defaults, newShell);
}

void requestFinderFocus(UserDefaults& defaults, bool searchesContents) {
    defaults.set(finderSearchesContents, searchesContents);
    increment(defaults, finderFocus);
}

// Each action has its own counter, so the one that moved tells the observer which action was asked
// for.
void requestReviewFind(UserDefaults& defaults, TextFinderAction action) {
    switch (action) {
    case TextFinderAction::previousMatch:
        increment(defaults, reviewFindPrevious);
        break;
    case TextFinderAction::nextMatch:
        increment(defaults, reviewFindNext);
        break;
    case TextFinderAction::showFindInterface:
        increment(defaults, reviewFind);
        break;
    }
}

} // namespace corvanta::RequestCounters
