#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <optional>
#include <string>

namespace corvanta {

// The user's verdict and note on one local finding.
struct ReviewFeedback {
    std::optional<bool> agrees{}; // absent: no verdict given
    std::string notes{};

    bool operator==(const ReviewFeedback&) const = default;
};

Json toJson(const ReviewFeedback& feedback);
ReviewFeedback reviewFeedbackFromJson(const Json& value);

} // namespace corvanta
