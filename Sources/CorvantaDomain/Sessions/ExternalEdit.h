#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// One request of the companion editor tool, read from a request file of the edit spool.
struct ExternalEdit {
    enum class Kind { edit, open, select };

    Kind kind = Kind::edit;
    std::string id{}; // the request file's name without ".request"
    std::string path{};
    std::string workingDirectory{};
    std::int32_t processIdentifier = 0;

    // The request file's bytes: "path", "workingDirectory" and a 32-bit "processIdentifier" are
    // required; a missing, null or unknown "kind" is an edit. None when the bytes are not such a request.
    static std::optional<ExternalEdit> fromJson(std::string id, std::string_view json);

    // Only an edit keeps the requesting program waiting for an answer.
    bool waitsForAnswer() const { return kind == Kind::edit; }
    // The file's name: the last non-empty component of `path`.
    std::string name() const;
    // The working directory is the worktree or lies below it; paths are compared literally.
    bool belongsToWorktree(std::string_view worktreePath) const;

    bool operator==(const ExternalEdit&) const = default;
};

std::string_view rawValue(ExternalEdit::Kind kind);
std::optional<ExternalEdit::Kind> externalEditKindFromRawValue(std::string_view text);

} // namespace corvanta
