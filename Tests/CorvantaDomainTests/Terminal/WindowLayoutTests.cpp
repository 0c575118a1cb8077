/*
 * Checks the state and arithmetic behind a window with shell tabs and resizable columns. ShellTabs
 * is the stateful part: open, select, close and keep change one list of tabs plus a selection for
 * each path, so the order of calls in its tests decides the ids expected later. PaneLayout is
 * tested as pure arithmetic on widths. PaneLoad turns a CPU reading and a start time into a busy
 * stretch, a heavy flag and a sentence, with the current time passed in so that no test waits.
 */
#include "CorvantaDomain/Terminal/PaneLayout.h"
#include "CorvantaDomain/Terminal/PaneLoad.h"
#include "CorvantaDomain/Terminal/ShellTabs.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Lists the tab numbers for one path in tab order, which lets a test compare them in a single
// expectation.
std::vector<std::int64_t> numbers(const ShellTabs& tabs, const std::string& path) {
    std::vector<std::int64_t> result;
    for (auto& shell : tabs.shells(path))
        result.push_back(shell.number);
    return result;
}

// Ids come from one counter shared by all paths, while numbers count within a path: the fourth
// open is id 4 but number 3 of "/a". Opening a tab also selects it.
TEST(ShellTabs, NumbersTabsPerWorktreeAndIdsAcrossAll) {
    ShellTabs tabs;
    EXPECT_TRUE(tabs.isEmpty());
    EXPECT_EQ(tabs.open("/a"), 1);
    EXPECT_EQ(tabs.open("/a"), 2);
    EXPECT_EQ(tabs.open("/b"), 3);
    EXPECT_EQ(tabs.open("/a"), 4);
    EXPECT_EQ(numbers(tabs, "/a"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(numbers(tabs, "/b"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(tabs.selected("/a"), 4);
    EXPECT_EQ(tabs.selected("/c"), std::nullopt);

    // With numbers 1 and 3 left, the next tab takes the free number 2 rather than 4, but gets the
    // new id 5. It is added at the end, not put back in its old place.
    tabs.close(2); // "/a" number 2
    auto id = tabs.open("/a");
    EXPECT_EQ(id, 5);
    ASSERT_EQ(tabs.shells("/a").back().id, 5);
    EXPECT_EQ(tabs.shells("/a").back().number, 2);
    EXPECT_EQ(tabs.shells("/a").back().title(), "Shell 2");
    EXPECT_EQ(tabs.all().back(), (ShellTabs::Shell{5, "/a", 2}));
}

// Ids 1 to 3 belong to "/a" and id 4 to "/b". Closing in one path must not move the selection of
// the other.
TEST(ShellTabs, ClosingMovesTheSelection) {
    struct Case {
        const char* name;
        std::int64_t selectedBefore;
        std::int64_t closed;
        std::optional<std::int64_t> selectedAfter;
    } cases[] = {
        {"selected middle: the next", 2, 2, 3},
        {"selected last: the one before", 3, 3, 2},
        {"not selected: unchanged", 1, 3, 1},
        {"unknown id: unchanged", 2, 99, 2},
    };
    for (auto& c : cases) {
        ShellTabs tabs;
        tabs.open("/a");
        tabs.open("/a");
        tabs.open("/a");
        tabs.open("/b");
        tabs.select(c.selectedBefore);
        auto before = tabs.all().size();
        tabs.close(c.closed);
        EXPECT_EQ(tabs.selected("/a"), c.selectedAfter) << c.name;
        EXPECT_EQ(tabs.selected("/b"), 4) << c.name;
        // Id 99 belongs to no tab, so that row expects the count to stay at 4.
        EXPECT_EQ(tabs.all().size(), c.closed == 99 ? before : before - 1) << c.name;
    }
    ShellTabs only;
    only.open("/a");
    only.close(1);
    EXPECT_EQ(only.selected("/a"), std::nullopt);
    EXPECT_TRUE(only.isEmpty());
}

TEST(ShellTabs, SelectAndKeep) {
    ShellTabs tabs;
    tabs.open("/a");
    tabs.open("/b");
    tabs.open("/a");
    // A copy of the whole state shows that selecting an unknown id changes nothing, neither tabs
    // nor selections.
    auto before = tabs;
    tabs.select(42);
    EXPECT_EQ(tabs, before);
    tabs.select(1);
    EXPECT_EQ(tabs.selected("/a"), 1);

    tabs.keep({"/b"});
    EXPECT_EQ(tabs.all(), (std::vector<ShellTabs::Shell>{{2, "/b", 1}}));
    EXPECT_EQ(tabs.selected("/a"), std::nullopt);
    EXPECT_EQ(tabs.selected("/b"), 2);
    // An empty list drops the remaining tabs and selections but leaves the counter alone: three
    // ids were given out, so the next is 4.
    tabs.keep({});
    EXPECT_TRUE(tabs.isEmpty());
    EXPECT_EQ(tabs.selected("/b"), std::nullopt);
    EXPECT_EQ(tabs.open("/a"), 4); // ids are never reused
}

// The rows leave 320 for the main area. At width 1000 the utility column gets 1000 - 300 - 320 =
// 380. The least widths are 200 for the sidebar and 260 for the utility column, so below 780 it is
// not shown even if wanted. Its width is held between 260 and 1200 while wanted and left alone
// otherwise.
TEST(PaneLayout, FitsColumnsToTheWindow) {
    struct Case {
        double width, sidebar, utility;
        bool wanted;
        PaneLayout expected;
    } cases[] = {
        {1400, 300, 600, true, {300, 600, true}},
        {1000, 300, 600, true, {300, 380, true}},
        {700, 300, 600, true, {300, 260, false}},
        {480, 300, 600, false, {200, 600, false}},
        {2000, 50, 600, false, {200, 600, false}},
        {760, 900, 600, false, {440, 600, false}},
        {759, 900, 600, false, {439, 600, false}},
        {2000, 300, 5000, true, {300, 1200, true}},
        {780, 440, 260, true, {200, 260, true}}, // the sidebar gives way once the utility column is least
        {300, 300, 300, true, {200, 260, false}},
        {0, 50, 5000, true, {50, 5000, true}}, // no width: unchanged, not even held
        {-5, 50, 5000, false, {50, 5000, false}},
        {NAN, 50, 5000, true, {50, 5000, true}},
    };
    for (auto& c : cases)
        EXPECT_EQ(PaneLayout::fitted(c.width, c.sidebar, c.utility, c.wanted), c.expected)
            << c.width << " " << c.sidebar << " " << c.utility;
}

// The default is a third of what the sidebar leaves, held between 260 and 1200: (900 - 300) / 3 is
// 200 and becomes 260, while 4800 / 3 is 1600 and becomes 1200.
TEST(PaneLayout, DefaultUtilityWidth) {
    EXPECT_EQ(PaneLayout::defaultUtilityWidth(1500, 300), 400);
    EXPECT_EQ(PaneLayout::defaultUtilityWidth(900, 300), 260);
    EXPECT_DOUBLE_EQ(PaneLayout::defaultUtilityWidth(1340, 300), 1040.0 / 3);
    EXPECT_EQ(PaneLayout::defaultUtilityWidth(5000, 200), 1200);
}

// A stretch begins at 300 percent, the limit included. While the load stays there the earlier
// start is kept; a lower reading or a NaN ends the stretch.
TEST(PaneLoad, BusyStretches) {
    auto now = Date::fromSeconds(1000);
    auto earlier = Date::fromSeconds(400);
    EXPECT_EQ(PaneLoad::busySince(earlier, 299.9, now), std::nullopt);
    EXPECT_EQ(PaneLoad::busySince(std::nullopt, 300, now), now);
    EXPECT_EQ(PaneLoad::busySince(earlier, 450, now), earlier);
    EXPECT_EQ(PaneLoad::busySince(earlier, NAN, now), std::nullopt);

    // The load counts as heavy from 600 seconds after its start, the limit included.
    PaneLoad load{312.7, "node", Date::fromSeconds(0)};
    EXPECT_FALSE(load.isHeavy(Date::fromSeconds(599)));
    EXPECT_TRUE(load.isHeavy(Date::fromSeconds(600)));
}

// Percent and minutes are cut, not rounded: 312.7 gives 312, and 150 seconds give 2 minutes. The
// time never reads less than 1 minute, even when the clock stands before the start, as in the row
// with -500.
TEST(PaneLoad, Summary) {
    struct Case {
        double percent;
        double seconds;
        const char* expected;
    } cases[] = {
        {312.7, 90, "node has held 312% of the CPU here for 1 minute"},
        {312.7, 150, "node has held 312% of the CPU here for 2 minutes"},
        {300, 0, "node has held 300% of the CPU here for 1 minute"},
        {300, -500, "node has held 300% of the CPU here for 1 minute"},
        {999.99, 3600, "node has held 999% of the CPU here for 60 minutes"},
    };
    for (auto& c : cases)
        EXPECT_EQ((PaneLoad{c.percent, "node", Date::fromSeconds(1000)}.summary(
                      Date::fromSeconds(1000 + c.seconds))),
                  c.expected);
}

} // namespace
