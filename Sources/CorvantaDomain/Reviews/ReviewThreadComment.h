#pragma once

#include "CorvantaDomain/Json/Json.h"

#include <optional>
#include <string>

namespace corvanta {

// One comment of a review thread. A local finding has no GitHub `id` or `authorType` and names
// its reviewer agent as `author`.
struct ReviewThreadComment {
    std::optional<std::string> id{};
    std::optional<std::string> authorType{};
    std::string author{};
    std::string body{}; // Markdown, as written

    static ReviewThreadComment make(std::string author, std::string body,
                                    std::optional<std::string> id = std::nullopt,
                                    std::optional<std::string> authorType = std::nullopt);

    // "author: body", with CodeRabbit's machine boilerplate taken out of the body.
    std::string asText() const;

    bool operator==(const ReviewThreadComment&) const = default;
};

// CodeRabbit's severity header at the start and its marker comments at the end, removed; any
// other text unchanged.
std::string withoutCodeRabbitBoilerplate(const std::string& body);

Json toJson(const ReviewThreadComment& comment);
ReviewThreadComment reviewThreadCommentFromJson(const Json& value);

} // namespace corvanta
