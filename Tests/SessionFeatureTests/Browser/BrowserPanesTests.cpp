/*
 * Checks the registry that lists the open browser pages, one record per worktree path. Recording
 * replaces the record with the same path or appends a new one, removing goes by path, and the
 * changed signal fires only when the list really differs afterwards. The conversion of process ids
 * and the comparison and hash of records are checked on their own.
 */
#include "SessionFeature/Browser/BrowserPanes.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvanta;

TEST(BrowserPanes, RecordsOnePagePerWorktreeInRecordingOrderAndSignalsOnlyRealChanges) {
    BrowserPanes registry;
    int changes = 0;
    // A connection to a lambda without a context object is direct, so the count is already right
    // when record or remove returns.
    QObject::connect(&registry, &BrowserPanes::changed, [&] { ++changes; });

    registry.record({"/w/one", "http://127.0.0.1:3000/", 4100});
    registry.record({"/w/two", "http://127.0.0.1:4000/", 4200});
    // Recorded again: replaced whole and in place, the older process id not kept.
    registry.record({"/w/one", "", std::nullopt});
    EXPECT_EQ(registry.all(), (std::vector<BrowserPane>{{"/w/one", "", std::nullopt},
                                                        {"/w/two", "http://127.0.0.1:4000/", 4200}}));
    EXPECT_EQ(changes, 3);

    // An identical record and an unknown path both leave the list as it is, so the count stays at
    // 3.
    registry.record({"/w/one", "", std::nullopt});
    registry.remove("/w/never");
    EXPECT_EQ(registry.all().size(), 2u);
    EXPECT_EQ(changes, 3);

    // Removing gives up the place in the order: recorded again, the page goes to the end. The two
    // steps signal once each, from 3 to 5.
    registry.remove("/w/one");
    registry.record({"/w/one", "http://127.0.0.1:3000/", 4300});
    EXPECT_EQ(registry.all(), (std::vector<BrowserPane>{{"/w/two", "http://127.0.0.1:4000/", 4200},
                                                        {"/w/one", "http://127.0.0.1:3000/", 4300}}));
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(registry.all().back().id(), "/w/one");
}

TEST(BrowserPanes, OnlyAPositiveProcessIdThatFitsThirtyTwoBitsNamesAProcess) {
    struct Case {
        qint64 value;
        std::optional<std::int32_t> expected;
    };
    // 2147483647 still fits, while one more would turn negative if narrowed, so the range has to
    // be checked on the 64-bit value.
    const qint64 largest = std::numeric_limits<std::int32_t>::max();
    for (const Case& c : std::vector<Case>{{0, std::nullopt},
                                           {-1, std::nullopt},
                                           {1, 1},
                                           {4194304, 4194304},
                                           {largest, std::int32_t(largest)},
                                           {largest + 1, std::nullopt}}) {
        EXPECT_EQ(BrowserPanes::processIdentifier(c.value), c.expected) << c.value;
    }
}

TEST(BrowserPanes, RecordsCompareAndHashOverAllThreeFields) {
    BrowserPane pane{"/w/one", "http://a/", 7};
    std::hash<BrowserPane> hash;
    for (const BrowserPane& other :
         {BrowserPane{"/w/two", "http://a/", 7}, BrowserPane{"/w/one", "http://b/", 7},
          BrowserPane{"/w/one", "http://a/", std::nullopt}}) {
        EXPECT_NE(pane, other);
        // A hash may collide in general; these fixed values must not, which shows that each field
        // enters the hash.
        EXPECT_NE(hash(pane), hash(other));
    }
    EXPECT_EQ(hash(pane), hash(BrowserPane{"/w/one", "http://a/", 7}));
}
