#pragma once

// The main window's column widths in points, fitted to the window's width: the utility column gives
// way first (down to its least width), then hides, and only then does the sidebar narrow.

namespace corvanta {

struct PaneLayout {
    struct Bounds {
        double lower;
        double upper;
    };

    static constexpr Bounds sidebarRange{200, 440};
    static constexpr Bounds utilityRange{260, 1200};
    static constexpr double primaryMinimum = 320; // the least width of the primary column
    static constexpr double sidebarComfortable = 300;

    double sidebar = sidebarComfortable;
    double utility = utilityRange.lower;
    bool showsUtility = false;

    // The stored widths fitted to a window `width` wide; `showsUtility` says whether the utility
    // column is wanted and comes back as whether it fits. A width that is not positive changes nothing.
    static PaneLayout fitted(double width, double sidebar, double utility, bool showsUtility);

    // The utility width "Resize Panes" gives: a third of what the sidebar leaves, at most what leaves
    // the primary column its least width, held within `utilityRange`.
    static double defaultUtilityWidth(double width, double sidebar);

    bool operator==(const PaneLayout&) const = default;
};

} // namespace corvanta
