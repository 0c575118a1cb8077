#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"

#include <vector>

namespace corvanta {

// One listing of a repository's pull requests with the moment it was saved.
struct CachedPullRequestList {
    std::vector<PullRequestSummary> summaries;
    Date savedAt;

    bool operator==(const CachedPullRequestList&) const = default;
};

Json toJson(const CachedPullRequestList& list);
// Both keys required; throws JsonError otherwise.
CachedPullRequestList cachedPullRequestListFromJson(const Json& value);

} // namespace corvanta
