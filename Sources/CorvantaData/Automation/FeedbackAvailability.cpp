/*
 * Adds up the counts of all kinds; without a candidate the total is 0.
 */
#include "CorvantaData/Automation/FeedbackAvailability.h"

namespace corvanta {

std::int64_t FeedbackAvailability::itemCount() const {
    std::int64_t total = 0;
    for (const auto& [kind, count] : counts)
        total += count;
    return total;
}

} // namespace corvanta
