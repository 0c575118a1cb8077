/*
 * Keeps merge bases and commit counts in two maps behind one mutex, so that a caller can look an
 * answer up before asking git and store it afterwards. Lookup and store take the lock separately,
 * so two threads may both miss and both store the same key; the later store overwrites the
 * earlier. The two maps share one capacity, which is checked before each store.
 */
#include "CorvantaData/Stacks/CommitGraphCache.h"

namespace corvanta {

const std::shared_ptr<CommitGraphCache>& CommitGraphCache::shared() {
    static const auto cache = std::make_shared<CommitGraphCache>();
    return cache;
}

std::optional<std::string> CommitGraphCache::mergeBase(const std::string& repository,
                                                       const std::string& first,
                                                       const std::string& second) const {
    std::lock_guard lock(mutex_);
    // The ids keep their order in the key: an answer stored for (a, b) is not found when asked for
    // as (b, a).
    auto found = mergeBases_.find(Key{repository, first, second});
    if (found == mergeBases_.end())
        return std::nullopt;
    return found->second;
}

void CommitGraphCache::rememberMergeBase(const std::string& repository, const std::string& first,
                                         const std::string& second, const std::string& base) {
    Key key{repository, first, second};
    std::lock_guard lock(mutex_);
    makeRoomLocked();
    mergeBases_.insert_or_assign(std::move(key), base);
}

std::optional<std::int64_t> CommitGraphCache::commitCount(const std::string& repository,
                                                          const std::string& from,
                                                          const std::string& to) const {
    std::lock_guard lock(mutex_);
    auto found = commitCounts_.find(Key{repository, from, to});
    if (found == commitCounts_.end())
        return std::nullopt;
    return found->second;
}

void CommitGraphCache::rememberCommitCount(const std::string& repository, const std::string& from,
                                           const std::string& to, std::int64_t count) {
    Key key{repository, from, to};
    std::lock_guard lock(mutex_);
    makeRoomLocked();
    commitCounts_.insert_or_assign(std::move(key), count);
}

std::size_t CommitGraphCache::size() const {
    std::lock_guard lock(mutex_);
    return mergeBases_.size() + commitCounts_.size();
}

// The caller must already hold mutex_, which is not recursive, so neither a lock nor a call to
// size() may be added here. With 30,000 merge bases and 20,000 counts the sum reaches 50,000 and
// both maps are emptied; at 49,999 they stay, and the insert that follows brings the total to
// 50,000 at most.
void CommitGraphCache::makeRoomLocked() {
    // Answers never go stale, so starting over only costs the questions asked again.
    if (mergeBases_.size() + commitCounts_.size() < capacity)
        return;
    mergeBases_.clear();
    commitCounts_.clear();
}

} // namespace corvanta
