#pragma once

#include <cstdint>
#include <string>

namespace corvanta {

// A moment (whole seconds since 1970) relative to now in the user's locale, in named wording where
// the language has one ("yesterday", "3 hours ago", "now").
std::string relativeDate(std::int64_t seconds, std::int64_t now);

} // namespace corvanta
