/*
 * Checks a set of line numbers kept as sorted, inclusive ranges. Inserted runs that overlap or
 * touch become one range, so the same numbers give equal sets whatever the order or grouping of
 * the inserts. The size counts numbers, not ranges.
 */
#include "CorvantaDomain/Diffs/LineNumberSet.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvanta;

namespace {

using Ranges = std::vector<LineNumberSet::Range>;
// At these limits a test for touching runs cannot simply compute last + 1 or first - 1, since
// signed overflow is undefined.
constexpr auto highest = std::numeric_limits<std::int64_t>::max();
constexpr auto lowest = std::numeric_limits<std::int64_t>::min();

TEST(LineNumberSet, RunsMergeWhenTheyOverlapOrTouch) {
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> inserted;
        Ranges ranges;
        std::uint64_t size;
    } cases[] = {
        {{{5, 7}, {1, 2}}, {{1, 2}, {5, 7}}, 5},
        {{{5, 7}, {8, 9}}, {{5, 9}}, 5},                      // touching after
        {{{5, 7}, {3, 4}}, {{3, 7}}, 5},                      // touching before
        {{{1, 2}, {6, 7}, {10, 11}, {2, 10}}, {{1, 11}}, 11}, // one run swallows several
        {{{4, 6}, {5, 5}}, {{4, 6}}, 3},                      // inside
        {{{3, 1}}, {}, 0},                                    // empty range
        {{{highest - 1, highest}, {highest, highest}}, {{highest - 1, highest}}, 2},
        {{{lowest, lowest + 1}, {lowest, lowest}}, {{lowest, lowest + 1}}, 2},
    };
    for (const auto& c : cases) {
        LineNumberSet set;
        for (auto [first, last] : c.inserted)
            set.insert(first, last);
        EXPECT_EQ(set.ranges(), c.ranges) << set;
        EXPECT_EQ(set.size(), c.size) << set;
    }
}

TEST(LineNumberSet, ContainsAndEquality) {
    LineNumberSet set;
    set.insert(10, 20);
    set.insert(30);
    for (std::int64_t number : {10, 15, 20, 30})
        EXPECT_TRUE(set.contains(number)) << number;
    for (std::int64_t number : {9, 21, 29, 31})
        EXPECT_FALSE(set.contains(number)) << number;
    // Single numbers 1, 2, 3 touch and merge into the range 1 to 3, so this equals the set built
    // from runs, where 7 went in first.
    LineNumberSet numbers{1, 2, 3, 7};
    LineNumberSet runs;
    runs.insert(7);
    runs.insert(1, 3);
    EXPECT_EQ(numbers, runs);
}

} // namespace
