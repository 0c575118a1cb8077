#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Kit/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta {

// One entry of a pull request's conversation: a submitted review, or a conversation comment
// (empty `kind`, negated `id`, so the two never collide).
struct ReviewComment {
    std::int64_t id = 0;
    std::string author{};
    std::string body{};
    std::string kind{};
    std::optional<std::string> nodeID{};
    std::optional<std::string> authorType{};
    std::optional<std::string> commit{};
    std::optional<Date> date{};

    bool operator==(const ReviewComment&) const = default;
};

Json toJson(const ReviewComment& comment);
// Throws JsonError when a required key is missing or any key holds the wrong type.
ReviewComment reviewCommentFromJson(const Json& value);

} // namespace corvanta
