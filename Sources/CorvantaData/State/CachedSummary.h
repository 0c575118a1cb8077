#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

namespace corvanta {

// The enriched summary of one pull request with the moment it was saved; replaced whole.
struct CachedSummary {
    PullRequestSummary summary;
    Date savedAt;

    bool operator==(const CachedSummary&) const = default;
};

Json toJson(const CachedSummary& cached);
// Both keys required; throws JsonError otherwise.
CachedSummary cachedSummaryFromJson(const Json& value);

} // namespace corvanta
