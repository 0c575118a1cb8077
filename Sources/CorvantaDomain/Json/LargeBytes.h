#pragma once

// A file of megabytes read whole, held where filling it costs few page faults.

#include "CorvantaDomain/Json/HugePageAllocator.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanta {

using LargeBytes = std::vector<char, HugePageAllocator<char>>;

namespace fileio {

// As `read`: none when the file cannot be read (missing, a link, not a regular file, unreadable).
std::optional<LargeBytes> readLarge(const std::string& path);

} // namespace fileio

} // namespace corvanta
