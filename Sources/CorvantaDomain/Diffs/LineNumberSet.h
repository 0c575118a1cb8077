#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <vector>

namespace corvanta {

// A set of line numbers kept as disjoint runs, so a hunk of millions of lines costs one entry.
class LineNumberSet {
public:
    struct Range {
        std::int64_t first = 0;
        std::int64_t last = 0; // inclusive
        bool operator==(const Range&) const = default;
    };

    LineNumberSet() = default;
    LineNumberSet(std::initializer_list<std::int64_t> numbers);

    void insert(std::int64_t number) { insert(number, number); }
    // Every number from `first` to `last`; nothing when `last` < `first`.
    void insert(std::int64_t first, std::int64_t last);

    bool contains(std::int64_t number) const;
    bool empty() const { return runs_.empty(); }
    // How many numbers the set holds.
    std::uint64_t size() const;
    // The runs in ascending order; neighbours neither overlap nor touch.
    std::vector<Range> ranges() const;

    bool operator==(const LineNumberSet&) const = default;

private:
    std::map<std::int64_t, std::int64_t> runs_; // first → last
};

std::ostream& operator<<(std::ostream& stream, const LineNumberSet& set);

} // namespace corvanta
