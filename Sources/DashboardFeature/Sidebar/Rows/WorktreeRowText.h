#pragma once

#include "CorvantaDomain/Repositories/StackStanding.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "DashboardFeature/Launch/LaunchFailure.h"

#include <QString>
#include <optional>
#include <string>

// The texts and marks a sidebar row derives from its values; the row widget only lays them out.
namespace corvanta::WorktreeRowText {

// The row's leading mark: an icon of the icon table, its colour and what it means.
struct LeadingMark {
    std::string name;
    NamedColour colour = NamedColour::secondary;
    QString help;
    bool isSymbol = false; // drawn in the small name font rather than as a 12-point octicon

    bool operator==(const LeadingMark&) const = default;
};

bool isMainCheckout(const WorktreeItem& item);

// The branch, or for a host directory its path with a leading home folder shown as "~/".
QString title(const WorktreeItem& item, const QString& homeFolder);
// Upstream distance and dirtiness: "↑2 ↓1 ±", "idle" for a quiet row without a session.
QString counts(const WorktreeItem& item);
QString stackHelp(const StackStanding& standing);
QString stateHelp(const PullRequestSummary& pullRequest);
LeadingMark leadingMark(const WorktreeItem& item, const std::optional<PullRequestSummary>& pullRequest,
                        const std::optional<LaunchFailure>& failure);
// For a row Corvanta keeps no record for: a few words on the row, and why nothing is fetched, pushed
// or asked of GitHub for it.
QString unrecordedNote(const WorktreeItem& item);
QString unrecordedHelp(const WorktreeItem& item);
// Unread output shows only once no agent is still producing it.
bool showsUnreadDot(const WorktreeItem& item);

inline constexpr const char* countsHelp =
    "↑ commits not yet pushed to the branch's upstream, ↓ commits on the upstream not yet pulled, "
    "± uncommitted changes; nothing means level with what was pushed";

} // namespace corvanta::WorktreeRowText
