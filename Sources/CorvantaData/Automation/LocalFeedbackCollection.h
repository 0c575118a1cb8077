#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/LocalReview.h"

#include <optional>
#include <string>

namespace corvanta {

// One background local-review collection of a feedback loop, kept in its automation record so a
// refresh, a restart or the review screen can see that a run is under way and what it produced.
struct LocalFeedbackCollection {
    std::string id;                    // a fresh UUID text per run
    std::string revision;              // the worktree's local-review revision the run collects for
    std::string configuration;         // the reviewer the run uses
    bool isPending = true;             // the run has not finished
    std::optional<LocalReview> review; // what the run produced
    std::optional<std::string> failure;

    bool operator==(const LocalFeedbackCollection&) const = default;
};

Json toJson(const LocalFeedbackCollection& collection);
// "id", "revision" and "configuration" are required; a missing "isPending" reads as still pending.
LocalFeedbackCollection localFeedbackCollectionFromJson(const Json& value);

} // namespace corvanta
