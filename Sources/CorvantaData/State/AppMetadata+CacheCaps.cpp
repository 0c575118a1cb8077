#include "CorvantaData/State/AppMetadata.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace corvanta {

namespace {

constexpr std::size_t mostConversations = 80;
constexpr std::size_t mostListings = 40;
constexpr std::size_t mostSummaries = 80;
constexpr std::size_t mostThreadSets = 80;
constexpr double fetchStampLifetime = 86'400;
constexpr double cacheLifetime = 604'800;

// Keeps the `limit` entries saved last; entries saved at the same moment keep their key order.
template <class T> void keepNewest(std::map<std::string, T>& map, std::size_t limit) {
    if (map.size() <= limit)
        return;
    std::vector<typename std::map<std::string, T>::iterator> order;
    order.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        order.push_back(it);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a->second.savedAt > b->second.savedAt; });
    std::map<std::string, T> kept;
    for (std::size_t i = 0; i < limit; ++i)
        kept.insert(map.extract(order[i]));
    map = std::move(kept);
}

// An entry survives when it was saved strictly after the cut-off.
template <class T> void keepSavedAfter(std::map<std::string, T>& map, Date cutOff) {
    std::erase_if(map, [cutOff](const auto& entry) { return !(entry.second.savedAt > cutOff); });
}

} // namespace

void AppMetadata::enforceCacheCaps() {
    enforceCacheCaps(Date::now());
}

void AppMetadata::enforceCacheCaps(Date now) {
    keepNewest(conversationCache, mostConversations);
    keepNewest(pullRequestListsCache, mostListings);
    keepNewest(enrichedSummaryCache, mostSummaries);

    Date stampCutOff = now.adding(-fetchStampLifetime);
    std::erase_if(fetchedAt, [stampCutOff](const auto& entry) { return !(entry.second > stampCutOff); });

    Date cutOff = now.adding(-cacheLifetime);
    keepSavedAfter(pullRequestListsCache, cutOff);
    // An entity tag is worth keeping only while the listing it validates is.
    std::erase_if(etags, [this](const auto& entry) { return !pullRequestListsCache.contains(entry.first); });
    keepSavedAfter(conversationCache, cutOff);
    keepSavedAfter(enrichedSummaryCache, cutOff);
    keepSavedAfter(threadsCache, cutOff);
    keepNewest(threadsCache, mostThreadSets);
    keepSavedAfter(stackFacts, cutOff);
}

} // namespace corvanta
