#pragma once

#include "CorvantaData/State/StackFacts.h"
#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"

#include <string>

namespace corvanta {

// The stack facts as kept in the state document, with what they were derived from.
struct CachedStackFacts {
    std::string fingerprint; // the stack reading's, without the signing suffix
    bool requiresSigning = false;
    StackFacts facts;
    Date savedAt;

    bool operator==(const CachedStackFacts&) const = default;
};

Json toJson(const CachedStackFacts& cached);
// Every key required; throws JsonError otherwise.
CachedStackFacts cachedStackFactsFromJson(const Json& value);

} // namespace corvanta
