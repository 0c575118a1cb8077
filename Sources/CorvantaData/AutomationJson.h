#pragma once

// JSON forms shared by the automation records.

#include "CorvantaDomain/Json.h"

#include <set>
#include <string>
#include <string_view>

namespace corvanta {

// A stored UUID: either case is read, the upper-case form is kept, so a record read back compares
// equal to one made with `makeUuid()`. Anything that is not a UUID fails the record.
std::string uuidFromJson(const Json& value, std::string_view what);

// A set of texts, stored as an array in no particular order; duplicates collapse on reading.
Json toJson(const std::set<std::string>& texts);
std::set<std::string> stringSetFromJson(const Json& value, std::string_view what);

} // namespace corvanta
