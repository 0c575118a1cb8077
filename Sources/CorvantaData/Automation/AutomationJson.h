#pragma once

// JSON forms shared by the automation records.

#include "CorvantaDomain/Json/Json.h"

#include <set>
#include <string>
#include <string_view>

namespace corvanta {

// A set of texts, stored as an array in no particular order; duplicates collapse on reading.
Json toJson(const std::set<std::string>& texts);
std::set<std::string> stringSetFromJson(const Json& value, std::string_view what);

} // namespace corvanta
