/*
 * Checks how enforceCacheCaps trims the caches of AppMetadata, by age and by number of entries.
 * Conversations and thread sets are kept for under a week and up to 80 of each, fetch stamps for
 * under a day with no limit on their number. The tests place entries right at these limits, trim
 * once and look at which keys are left.
 */
#include "CorvantaData/AppMetadata.h"
#include "StateFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A fixed moment handed to enforceCacheCaps, so the limits can be hit to the second whatever the
// real clock says.
const Date now = Date::fromUtc(2025, 6, 1, 12, 0, 0);
constexpr double day = 86'400;
constexpr double week = 604'800;

std::string key(int i) {
    return fmt::format("k{:03}", i);
}

// n entries saved one second apart, the newest `newest` seconds before now.
template <class T, class Make> std::map<std::string, T> entries(int n, double newest, Make make) {
    std::map<std::string, T> map;
    // With n = 81 and newest = 60, k000 is saved 140 seconds before now and k080 60 seconds
    // before. That is far inside the age limits, so the count alone decides.
    for (int i = 0; i < n; ++i)
        map[key(i)] = make(now.adding(-newest - (n - 1 - i)));
    return map;
}

CachedConversation conversation(Date savedAt) {
    return CachedConversation{"b", {}, savedAt};
}
CachedThreads threads(Date savedAt) {
    return CachedThreads{{}, savedAt};
}

TEST(CacheCaps, CountLimitsAtTheirBoundaries) {
    struct Case {
        int count;
        std::size_t kept;
    };
    // At 80 nothing goes, at 81 just k000, and at 95 the fifteen from k000 to k014.
    for (auto [count, kept] : {Case{80, 80}, Case{81, 80}, Case{95, 80}}) {
        AppMetadata m;
        m.conversationCache = entries<CachedConversation>(count, 60, conversation);
        m.threadsCache = entries<CachedThreads>(count, 60, threads);
        m.enforceCacheCaps(now);
        EXPECT_EQ(m.conversationCache.size(), kept) << count;
        EXPECT_EQ(m.threadsCache.size(), kept) << count;
        // The oldest go first: key 0 is the earliest saved.
        for (int dropped = 0; dropped < count - static_cast<int>(kept); ++dropped) {
            EXPECT_FALSE(m.conversationCache.contains(key(dropped)));
            EXPECT_FALSE(m.threadsCache.contains(key(dropped)));
        }
        EXPECT_TRUE(m.conversationCache.contains(key(count - 1)));
    }
}

// An entry exactly at the limit is dropped and one a second younger stays. Dates in the future
// count as fresh, and distantPast counts as too old.
TEST(CacheCaps, AgeLimitsAtTheirBoundaries) {
    AppMetadata m;
    m.conversationCache = {{"exact", conversation(now.adding(-week))},
                           {"later", conversation(now.adding(-week + 1))},
                           {"future", conversation(now.adding(3600))},
                           {"never", conversation(Date::distantPast())}};
    m.threadsCache = {{"exact", threads(now.adding(-week))}, {"later", threads(now.adding(-week + 1))}};
    m.fetchedAt = {{"exact", now.adding(-day)}, {"later", now.adding(-day + 1)}, {"future", now.adding(day)}};
    m.enforceCacheCaps(now);
    EXPECT_EQ(m.conversationCache.size(), 2u);
    EXPECT_TRUE(m.conversationCache.contains("later") && m.conversationCache.contains("future"));
    EXPECT_EQ(m.threadsCache.size(), 1u);
    EXPECT_TRUE(m.threadsCache.contains("later"));
    EXPECT_EQ(m.fetchedAt.size(), 2u);
    EXPECT_TRUE(m.fetchedAt.contains("later") && m.fetchedAt.contains("future"));
}

// There are 85 sets, above the cap of 80, but ten are a week old or more. Dropping those leaves
// 75, so no recent set is lost to the count.
TEST(CacheCaps, ThreadSetsAreAgedBeforeTheyAreCounted) {
    AppMetadata m;
    m.threadsCache = entries<CachedThreads>(75, 60, threads);
    for (int i = 0; i < 10; ++i)
        m.threadsCache[fmt::format("old{}", i)] = threads(now.adding(-week - i));
    m.enforceCacheCaps(now);
    EXPECT_EQ(m.threadsCache.size(), 75u);
}

TEST(CacheCaps, StampsStayWithoutCountLimitAndOtherMembersAreUntouched) {
    AppMetadata m = filledMetadata(now.adding(-3600));
    AppMetadata untouched = m;
    for (int i = 0; i < 500; ++i)
        m.fetchedAt[key(i)] = now.adding(-60);
    m.enforceCacheCaps(now);
    // The 500 added here and the one from the fixture.
    EXPECT_EQ(m.fetchedAt.size(), 501u);
    // Puts the original stamps back, so the comparison covers the other members.
    m.fetchedAt = untouched.fetchedAt;
    EXPECT_EQ(m, untouched);
}

// Two days is past the stamp's limit of a day but inside the conversation's week, so the two are
// trimmed independently even under the same key.
TEST(CacheCaps, OldFetchStampGoesWhileItsEntryStays) {
    AppMetadata m;
    m.conversationCache = {{"conversation#/r#5", conversation(now.adding(-2 * day))}};
    m.fetchedAt = {{"conversation#/r#5", now.adding(-2 * day)}};
    m.enforceCacheCaps(now);
    EXPECT_TRUE(m.fetchedAt.empty());
    EXPECT_EQ(m.conversationCache.size(), 1u);
}

TEST(CacheCaps, ThreadsKey) {
    EXPECT_EQ(AppMetadata::threadsKey("/home/ann/r", 7), "/home/ann/r#7");
    EXPECT_EQ(AppMetadata::threadsKey("/r", -7), "/r#-7");
}

} // namespace
