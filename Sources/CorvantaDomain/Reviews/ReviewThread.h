#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Reviews/ReviewThreadComment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// One conversation anchored on a file line: a pull request's review thread or a local finding.
struct ReviewThread {
    std::string id{};
    std::string resolveID{}; // what GitHub resolves the thread under
    std::string path{};      // relative to the repository
    std::optional<std::int64_t> line{};
    bool isResolved = false;
    std::optional<std::string> codeContext{}; // local findings only
    std::vector<ReviewThreadComment> comments{};

    // Without a `resolveID` the thread resolves under its own `id`.
    static ReviewThread make(std::string id, std::string path, std::optional<std::int64_t> line,
                             bool isResolved, std::vector<ReviewThreadComment> comments,
                             std::optional<std::string> resolveID = std::nullopt,
                             std::optional<std::string> codeContext = std::nullopt);

    // "path:line", a line feed, then each comment's text on its own line.
    std::string asText() const;
    // The threads grouped by file in order of first appearance, files separated by an empty line.
    static std::string digest(const std::vector<ReviewThread>& threads);

    bool operator==(const ReviewThread&) const = default;
};

Json toJson(const ReviewThread& thread);
ReviewThread reviewThreadFromJson(const Json& value);

} // namespace corvanta
