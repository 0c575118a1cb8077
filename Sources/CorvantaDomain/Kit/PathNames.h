#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// The names between the slashes of `path`, in order: the empty ones a leading, trailing or doubled "/"
// makes are left out, "." and ".." stay as written (the caller decides what they mean).
std::vector<std::string> pathNames(std::string_view path);

} // namespace corvanta
