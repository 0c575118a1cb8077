/*
 * Fits stored column widths to a window by shrinking the utility column, then the sidebar, and
 * proposes a default utility width.
 */
#include "CorvantaDomain/Terminal/PaneLayout.h"

#include <algorithm>

namespace corvanta {

namespace {
double held(double value, PaneLayout::Bounds bounds) {
    return std::clamp(value, bounds.lower, bounds.upper);
}
} // namespace

PaneLayout PaneLayout::fitted(double width, double sidebar, double utility, bool showsUtility) {
    // Written as a negation so that NaN also returns the widths unchanged.
    if (!(width > 0))
        return PaneLayout{sidebar, utility, showsUtility};
    sidebar = held(sidebar, sidebarRange);
    utility = held(utility, utilityRange);
    if (showsUtility) {
        // Width 800, sidebar 300, utility 400: the excess is 220, utility stops at 260 and still
        // fits (780 needed), then the sidebar narrows to 220.
        double excess = sidebar + utility + primaryMinimum - width;
        if (excess > 0)
            utility = std::max(utility - excess, utilityRange.lower);
        // Measured against the sidebar's least width, so the column hides only when even a
        // narrowed sidebar can't make room.
        showsUtility = width >= utility + sidebarRange.lower + primaryMinimum;
    }
    double reserve = showsUtility ? utility + primaryMinimum : primaryMinimum;
    if (width < sidebar + reserve)
        sidebar = std::max(width - reserve, sidebarRange.lower);
    return PaneLayout{sidebar, utility, showsUtility};
}

double PaneLayout::defaultUtilityWidth(double width, double sidebar) {
    return held(std::min(width - sidebar - primaryMinimum, (width - sidebar) / 3), utilityRange);
}

} // namespace corvanta
