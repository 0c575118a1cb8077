#pragma once

// Find in the review's diff: the occurrences of the query in one line, the hunks that hold it, the
// current one among them and the summary beside the query field. Plain values and functions, so the
// review model keeps the state and the line renderer asks for ranges.
//
// Matching ignores letter case with full case folding ("STRASSE" finds "straße") and treats canonically
// equal forms as equal (a composed é finds a decomposed one), while diacritics stay significant (e does
// not find é). Positions are UTF-16 code units of the line as given.

#include "CorvantaDomain/Diffs/DiffFile.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;

    qsizetype end() const { return start + length; }
    bool operator==(const TextRange&) const = default;
};

// One hunk that holds the query: the file's path and the hunk's index in the file.
struct FindTarget {
    std::string file;
    std::int64_t hunk = 0;

    // The hunk's identity: the path, "#" and the index.
    std::string identity() const;
    bool operator==(const FindTarget&) const = default;
};

struct DiffFindState {
    std::string query;
    std::vector<FindTarget> targets;
    std::int64_t current = 0;

    bool operator==(const DiffFindState&) const = default;
};

namespace DiffFind {

// Every occurrence of `query` in `text`, in order, never overlapping; none for an empty query.
std::vector<TextRange> findRanges(const QString& text, const QString& query);

// The targets for `query` over the files, and the current index: the previous current hunk when it
// still holds the query, else 0.
DiffFindState updated(const DiffFindState& previous, const std::string& query,
                      const std::vector<DiffFile>& files);

// The identity of the current target; none when the index lies outside the list.
std::optional<std::string> currentTarget(const DiffFindState& state);

// The next (1) or previous (-1) target, wrapping around; the same state when there is none.
DiffFindState moved(const DiffFindState& state, std::int64_t step);

// "", "No matches", or "2 of 5".
std::string summary(const DiffFindState& state);

} // namespace DiffFind

} // namespace corvanta
