/*
 * Ties each utility tab to its stored name, its display texts and its shortcut, without keeping
 * any state. rawValue defines the stored form; make reverses it by searching allCases, and shown
 * adds a fallback to make. shortcutDigit takes its number from the position in allCases, so
 * reordering that array moves the digits and the hints built from them.
 */
#include "Utility/UtilityTab.h"

#include <algorithm>

namespace corvanta::UtilityTabs {

// These names are written to the user defaults, so renaming one leaves values stored earlier
// unknown to make, and shown then answers with the review tab.
std::string rawValue(UtilityTab tab) {
    switch (tab) {
    case UtilityTab::review:
        return "review";
    case UtilityTab::pullRequests:
        return "pullRequests";
    case UtilityTab::editor:
        return "editor";
    case UtilityTab::shell:
        return "shell";
    case UtilityTab::browser:
        return "browser";
    case UtilityTab::errors:
        return "errors";
    }
    return "review";
}

std::optional<UtilityTab> make(std::string_view text) {
    // Comparing through rawValue keeps both directions in step. The match is exact, case included:
    // "pullRequests" is found, while the title "PRs" gives none.
    for (auto tab : allCases)
        if (rawValue(tab) == text)
            return tab;
    return std::nullopt;
}

UtilityTab shown(std::string_view text) {
    return make(text).value_or(UtilityTab::review);
}

QString title(UtilityTab tab) {
    switch (tab) {
    case UtilityTab::review:
        return QStringLiteral("Review");
    case UtilityTab::pullRequests:
        return QStringLiteral("PRs");
    case UtilityTab::editor:
        return QStringLiteral("Editor");
    case UtilityTab::shell:
        return QStringLiteral("Shell");
    case UtilityTab::browser:
        return QStringLiteral("Browser");
    case UtilityTab::errors:
        return QStringLiteral("Messages");
    }
    return {};
}

QString help(UtilityTab tab) {
    switch (tab) {
    case UtilityTab::review:
        return QStringLiteral("The worktree's diff with per-line rejection and commit message editing");
    case UtilityTab::pullRequests:
        return QStringLiteral(
            "Open pull requests for this worktree's branch, with review comments and check results");
    case UtilityTab::editor:
        return QStringLiteral("Find files fuzzily or search contents with ripgrep, then edit them in place");
    case UtilityTab::shell:
        return QStringLiteral(
            "A host-user shell in this worktree; it survives tab switches and lives and dies with the app");
    case UtilityTab::browser:
        return QStringLiteral(
            "An embedded browser for dev servers the agent starts and pull request pages; logins persist");
    case UtilityTab::errors:
        return QStringLiteral("Every failure and status message this session, in full and copyable");
    }
    return {};
}

int shortcutDigit(UtilityTab tab) {
    // The index starts at zero, hence the added one: shell sits at index 3 and gets 4. A tab
    // absent from allCases would get the array's size plus one.
    auto found = std::find(allCases.begin(), allCases.end(), tab);
    return static_cast<int>(found - allCases.begin()) + 1;
}

QString shortcutHint(UtilityTab tab) {
    return QStringLiteral("Ctrl+%1").arg(shortcutDigit(tab));
}

} // namespace corvanta::UtilityTabs
