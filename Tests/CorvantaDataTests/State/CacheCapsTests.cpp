/*
 * Checks which entries AppMetadata::enforceCacheCaps removes by age and by count. Apart from the
 * check of threadsKey, a test fills maps of a record in memory, runs the caps once with the fixed
 * `now`, and looks at what is left. The helpers give entries ages relative to `now`, so the limits
 * can be tested to the second without a clock or a file.
 */
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDataTests/State/StateFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Fixed, so that an age of exactly a week or a day can be hit; a running clock would move the
// boundary during the test.
const Date now = Date::fromUtc(2025, 6, 1, 12, 0, 0);
constexpr double day = 86'400;
constexpr double week = 604'800;

// Zero padding makes the text order of the map keys equal to the number order: k009 comes before
// k010. That holds up to 999, and the largest index used here is 499.
std::string key(int i) {
    return fmt::format("k{:03}", i);
}

// n entries saved one second apart, the newest `newest` seconds before now.
template <class T, class Make> std::map<std::string, T> entries(int n, double newest, Make make) {
    std::map<std::string, T> map;
    // With n = 81 and newest = 60, k000 is saved 140 seconds before now and k080 60 seconds
    // before, so a lower index means an older entry.
    for (int i = 0; i < n; ++i)
        map[key(i)] = make(now.adding(-newest - (n - 1 - i)));
    return map;
}

// std::map iterates in key order, so the result is sorted and two maps can be compared by their
// keys alone.
template <class T> std::vector<std::string> keysOf(const std::map<std::string, T>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map)
        keys.push_back(key);
    return keys;
}

// Like the four makers below, this gives entries that differ in savedAt alone, so nothing else can
// decide which of them is removed.
CachedConversation conversation(Date savedAt) {
    return CachedConversation{"b", {}, savedAt};
}
CachedThreads threads(Date savedAt) {
    return CachedThreads{{}, savedAt};
}
CachedPullRequestList listing(Date savedAt) {
    return CachedPullRequestList{{}, savedAt};
}
CachedSummary summary(Date savedAt) {
    return CachedSummary{sampleSummary(), savedAt};
}
CachedStackFacts facts(Date savedAt) {
    return CachedStackFacts{"f", false, StackFacts{}, savedAt};
}

TEST(CacheCaps, CountLimitsAtTheirBoundaries) {
    struct Case {
        int count;
        std::size_t kept;
    };
    // At the limit, one above it and well above it. The oldest of 95 entries is only 154 seconds
    // old, so the age limit plays no part; the 15 entries k000 to k014 go by count.
    for (auto [count, kept] : {Case{80, 80}, Case{81, 80}, Case{95, 80}}) {
        AppMetadata m;
        m.conversationCache = entries<CachedConversation>(count, 60, conversation);
        m.threadsCache = entries<CachedThreads>(count, 60, threads);
        m.enrichedSummaryCache = entries<CachedSummary>(count, 60, summary);
        m.enforceCacheCaps(now);
        EXPECT_EQ(m.conversationCache.size(), kept) << count;
        EXPECT_EQ(m.threadsCache.size(), kept) << count;
        EXPECT_EQ(m.enrichedSummaryCache.size(), kept) << count;
        // The oldest go first: key 0 is the earliest saved.
        for (int dropped = 0; dropped < count - static_cast<int>(kept); ++dropped) {
            EXPECT_FALSE(m.conversationCache.contains(key(dropped)));
            EXPECT_FALSE(m.threadsCache.contains(key(dropped)));
            EXPECT_FALSE(m.enrichedSummaryCache.contains(key(dropped)));
        }
        EXPECT_TRUE(m.conversationCache.contains(key(count - 1)));
    }
    // Listings have a lower limit of 40: with 41 entries just k000 goes, and with 40 it stays.
    for (auto [count, kept] : {Case{40, 40}, Case{41, 40}}) {
        AppMetadata m;
        m.pullRequestListsCache = entries<CachedPullRequestList>(count, 60, listing);
        m.enforceCacheCaps(now);
        EXPECT_EQ(m.pullRequestListsCache.size(), kept) << count;
        EXPECT_EQ(m.pullRequestListsCache.contains(key(0)), count == 40);
    }
}

TEST(CacheCaps, AgeLimitsAtTheirBoundaries) {
    AppMetadata m;
    // An entry aged exactly a week is already dropped, and one a second younger is kept. A date
    // ahead of now counts as fresh, while distantPast, which a conversation without savedAt reads
    // as, counts as expired.
    m.conversationCache = {{"exact", conversation(now.adding(-week))},
                           {"later", conversation(now.adding(-week + 1))},
                           {"future", conversation(now.adding(3600))},
                           {"never", conversation(Date::distantPast())}};
    m.threadsCache = {{"exact", threads(now.adding(-week))}, {"later", threads(now.adding(-week + 1))}};
    m.pullRequestListsCache = {{"exact", listing(now.adding(-week))},
                               {"later", listing(now.adding(-week + 1))}};
    m.enrichedSummaryCache = {{"exact", summary(now.adding(-week))},
                              {"later", summary(now.adding(-week + 1))}};
    m.stackFacts = {{"exact", facts(now.adding(-week))}, {"later", facts(now.adding(-week + 1))}};
    // Fetch stamps expire after a day, not a week: an age of 86400 seconds goes, 86399 stays.
    m.fetchedAt = {{"exact", now.adding(-day)}, {"later", now.adding(-day + 1)}, {"future", now.adding(day)}};
    m.enforceCacheCaps(now);
    EXPECT_EQ(m.conversationCache.size(), 2u);
    EXPECT_TRUE(m.conversationCache.contains("later") && m.conversationCache.contains("future"));
    for (const auto& kept : {keysOf(m.threadsCache), keysOf(m.pullRequestListsCache),
                             keysOf(m.enrichedSummaryCache), keysOf(m.stackFacts)})
        EXPECT_EQ(kept, std::vector<std::string>{"later"});
    EXPECT_EQ(m.fetchedAt.size(), 2u);
    EXPECT_TRUE(m.fetchedAt.contains("later") && m.fetchedAt.contains("future"));
}

TEST(CacheCaps, EntityTagsLiveOnlyWithTheirListing) {
    AppMetadata m;
    // With the expired listing added below there are 42: one goes by age and k000 by count, which
    // leaves the 40 whose tags may stay.
    m.pullRequestListsCache = entries<CachedPullRequestList>(41, 60, listing);
    m.pullRequestListsCache["list#/r#mine"] = listing(now.adding(-week - 1));
    for (const auto& [listingKey, value] : m.pullRequestListsCache)
        m.etags[listingKey] = "W/\"" + listingKey + "\"";
    // A tag that never had a listing must go too, not just the tags of listings removed in this
    // run.
    m.etags["list#/r#never-listed"] = "W/\"x\"";
    m.enforceCacheCaps(now);
    EXPECT_EQ(keysOf(m.etags), keysOf(m.pullRequestListsCache));
    EXPECT_EQ(m.etags.size(), 40u);
    EXPECT_FALSE(m.etags.contains(key(0)));         // dropped by count
    EXPECT_FALSE(m.etags.contains("list#/r#mine")); // dropped by age
}

TEST(CacheCaps, ThreadSetsAreAgedBeforeTheyAreCounted) {
    AppMetadata m;
    // 75 fresh and 10 expired sets make 85, five above the limit of 80. The expired ones account
    // for the excess, so no fresh set may be lost.
    m.threadsCache = entries<CachedThreads>(75, 60, threads);
    for (int i = 0; i < 10; ++i)
        m.threadsCache[fmt::format("old{}", i)] = threads(now.adding(-week - i));
    m.enforceCacheCaps(now);
    EXPECT_EQ(m.threadsCache.size(), 75u);
}

TEST(CacheCaps, StampsStayWithoutCountLimitAndOtherMembersAreUntouched) {
    // An hour old lies within both the day and the week limit.
    AppMetadata m = filledMetadata(now.adding(-3600));
    AppMetadata untouched = m;
    for (int i = 0; i < 500; ++i) {
        m.fetchedAt[key(i)] = now.adding(-60);
        m.stackFacts[key(i)] = facts(now.adding(-60));
    }
    m.enforceCacheCaps(now);
    // The 500 added entries and the one from the fixture, far above the 80 that other caches may
    // hold.
    EXPECT_EQ(m.fetchedAt.size(), 501u);
    EXPECT_EQ(m.stackFacts.size(), 501u);
    // Putting the two enlarged maps back lets one comparison of whole records cover the other
    // members.
    m.fetchedAt = untouched.fetchedAt;
    m.stackFacts = untouched.stackFacts;
    EXPECT_EQ(m, untouched);
}

TEST(CacheCaps, OldFetchStampGoesWhileItsEntryStays) {
    AppMetadata m;
    // Two days is past the limit for stamps but within the week for conversations, so the two are
    // judged separately although they share a key.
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
