#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"

#include <vector>

namespace corvanta {

// The review threads of one pull request as last fetched.
struct CachedThreads {
    std::vector<ReviewThread> threads;
    Date savedAt;

    bool operator==(const CachedThreads&) const = default;
};

Json toJson(const CachedThreads& threads);
// Both keys required; throws JsonError otherwise.
CachedThreads cachedThreadsFromJson(const Json& value);

} // namespace corvanta
