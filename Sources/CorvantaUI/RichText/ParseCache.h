#pragma once

// A process-wide cache from source text to a parse result, emptied whole when it reaches its limit.
// The producer runs with the lock released; two callers missing on one key both produce, the later
// store wins, and the values are equal anyway.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvanta {

template <typename Value> class ParseCache {
public:
    static constexpr std::size_t limit = 512;

    template <typename Make> Value value(const std::string& key, Make&& make) {
        {
            std::lock_guard guard(lock_);
            if (auto found = store_.find(key); found != store_.end())
                return found->second;
        }
        Value made = make();
        std::lock_guard guard(lock_);
        if (store_.size() >= limit)
            store_ = {};
        store_.insert_or_assign(key, made);
        return made;
    }

    std::size_t count() const {
        std::lock_guard guard(lock_);
        return store_.size();
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, Value> store_;
};

} // namespace corvanta
