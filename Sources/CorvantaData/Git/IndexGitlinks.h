#pragma once

// The submodule entries of an index file git just wrote, read without starting git.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::indexgitlinks {

// The paths of the submodule ("160000") entries of an index in git's plain on-disk form (versions 2
// and 3) whose object ids are `hashSize` bytes long, each once. None for anything else — another
// version, a split or sparse index, a length that does not add up — so that the caller asks git.
std::optional<std::vector<std::string>> parse(std::string_view bytes, std::size_t hashSize);

// The same for the index file at `path`, read without following a link and within a bound, its ids
// SHA-1's or SHA-256's: none unless exactly one of the two lengths reads it whole.
std::optional<std::vector<std::string>> read(const std::string& path);

} // namespace corvanta::indexgitlinks
