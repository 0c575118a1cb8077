#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// The tabs of the main window's utility pane, in the order of the tab strip and of the menu. The raw
// value is what the "utilityTab" user default stores.
enum class UtilityTab { review, pullRequests, editor, shell, browser, errors };

namespace UtilityTabs {

inline constexpr std::array<UtilityTab, 6> allCases{UtilityTab::review,  UtilityTab::pullRequests,
                                                    UtilityTab::editor,  UtilityTab::shell,
                                                    UtilityTab::browser, UtilityTab::errors};

std::string rawValue(UtilityTab tab);
// None for any text that is not exactly one of the six raw values.
std::optional<UtilityTab> make(std::string_view rawValue);
// The tab a stored name stands for where a tab is needed: an unknown name counts as the review tab.
UtilityTab shown(std::string_view rawValue);

QString title(UtilityTab tab);
// The one-line description the tab's hover help shows.
QString help(UtilityTab tab);
// The tab's place in the strip, counted from 1; the menu selects it with Ctrl and this digit.
int shortcutDigit(UtilityTab tab);
// "Ctrl+1" for the first tab: the application's Ctrl stands where the Command key would.
QString shortcutHint(UtilityTab tab);

} // namespace UtilityTabs

} // namespace corvanta
