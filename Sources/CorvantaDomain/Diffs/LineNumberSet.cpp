/*
 * Stores runs in a map from first to last number and merges on insertion, so that no two runs
 * overlap or touch. Equal sets therefore hold equal maps, which the defaulted comparison relies
 * on, and a lookup needs to check a single run.
 */
#include "CorvantaDomain/Diffs/LineNumberSet.h"

#include <limits>
#include <ostream>

namespace corvanta {

LineNumberSet::LineNumberSet(std::initializer_list<std::int64_t> numbers) {
    for (auto number : numbers)
        insert(number);
}

void LineNumberSet::insert(std::int64_t first, std::int64_t last) {
    if (last < first)
        return;
    // The extremes are tested before first - 1 and last + 1 are formed, since signed overflow is
    // undefined.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // The first run that could touch [first, last]: the one starting at or before first - 1.
    auto it = runs_.upper_bound(first == lowest ? first : first - 1);
    // With the run 1 to 5 stored, inserting 6 to 8 steps back to it because 5 >= 6 - 1, and the
    // loop below merges both into 1 to 8.
    if (it != runs_.begin()) {
        auto before = std::prev(it);
        if (before->second >= (first == lowest ? first : first - 1))
            it = before;
    }
    // Swallow every run that overlaps or touches the new one.
    while (it != runs_.end() && it->first <= (last == highest ? last : last + 1)) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = runs_.erase(it);
    }
    runs_.emplace(first, last);
}

bool LineNumberSet::contains(std::int64_t number) const {
    auto it = runs_.upper_bound(number);
    if (it == runs_.begin())
        return false;
    // Runs are disjoint, so only the last one starting at or before the number can hold it.
    return std::prev(it)->second >= number;
}

std::uint64_t LineNumberSet::size() const {
    std::uint64_t count = 0;
    for (const auto& [first, last] : runs_)
        count += static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
    return count;
}

std::vector<LineNumberSet::Range> LineNumberSet::ranges() const {
    std::vector<Range> result;
    result.reserve(runs_.size());
    for (const auto& [first, last] : runs_)
        result.push_back({first, last});
    return result;
}

// Runs 1 to 3 and 7 print as {1...3, 7}.
std::ostream& operator<<(std::ostream& stream, const LineNumberSet& set) {
    stream << '{';
    bool first = true;
    for (const auto& range : set.ranges()) {
        stream << (first ? "" : ", ") << range.first;
        if (range.last != range.first)
            stream << "..." << range.last;
        first = false;
    }
    return stream << '}';
}

} // namespace corvanta
