#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <string>

namespace corvanta {

// A finished review of a review bot, as the pull request's events show it. Two reads of the same
// finished review give the same id.
struct BotReviewCompletion {
    std::string id;
    Date date;

    bool operator==(const BotReviewCompletion&) const = default;
};

} // namespace corvanta
