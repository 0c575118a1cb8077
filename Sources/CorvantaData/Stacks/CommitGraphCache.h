#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace corvanta {

// Answers about the commit graph that follow from the commit ids alone: an id names its commit's
// whole history, so the merge base of two ids and the number of commits one has beyond the other
// never change. Keyed by repository too, since replaced or grafted history is a repository's own.
// Only answers git gave are kept: a failure is asked again. The lock is held for one lookup or one
// remember, never across git; once full, the cache starts over.
class CommitGraphCache {
public:
    static constexpr std::size_t capacity = 50'000;

    // The process-wide cache, made on first use.
    static const std::shared_ptr<CommitGraphCache>& shared();

    std::optional<std::string> mergeBase(const std::string& repository, const std::string& first,
                                         const std::string& second) const;
    void rememberMergeBase(const std::string& repository, const std::string& first, const std::string& second,
                           const std::string& base);
    // Commits in `to` but not in `from`.
    std::optional<std::int64_t> commitCount(const std::string& repository, const std::string& from,
                                            const std::string& to) const;
    void rememberCommitCount(const std::string& repository, const std::string& from, const std::string& to,
                             std::int64_t count);

    std::size_t size() const;

private:
    using Key = std::tuple<std::string, std::string, std::string>;
    mutable std::mutex mutex_;
    std::map<Key, std::string> mergeBases_;
    std::map<Key, std::int64_t> commitCounts_;

    void makeRoomLocked();
};

} // namespace corvanta
