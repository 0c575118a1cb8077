/*
 * Reads edit requests from JSON and answers questions about their paths. Input that cannot be used
 * gives none instead of an exception, so a damaged request does not disturb the caller. The path
 * functions work on the text alone and never touch the file system.
 */
#include "CorvantaDomain/Sessions/ExternalEdit.h"

#include "CorvantaDomain/Json/Json.h"

#include <limits>

namespace corvanta {

std::string_view rawValue(ExternalEdit::Kind kind) {
    switch (kind) {
    case ExternalEdit::Kind::edit:
        return "edit";
    case ExternalEdit::Kind::open:
        return "open";
    case ExternalEdit::Kind::select:
        return "select";
    }
    return "edit";
}

std::optional<ExternalEdit::Kind> externalEditKindFromRawValue(std::string_view text) {
    for (auto kind : {ExternalEdit::Kind::edit, ExternalEdit::Kind::open, ExternalEdit::Kind::select})
        if (text == rawValue(kind))
            return kind;
    return std::nullopt;
}

std::optional<ExternalEdit> ExternalEdit::fromJson(std::string id, std::string_view json) {
    auto value = json::tryParse(json);
    if (!value || !value->is_object())
        return std::nullopt;
    try {
        ExternalEdit edit;
        // The id comes from the caller, not from the JSON.
        edit.id = std::move(id);
        edit.path = json::requireString(*value, "path");
        edit.workingDirectory = json::requireString(*value, "workingDirectory");
        auto pid = json::requireInt(*value, "processIdentifier");
        // Checked before the cast, so 2147483648 is refused instead of turning into another
        // process's number.
        if (pid < std::numeric_limits<std::int32_t>::min() || pid > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        edit.processIdentifier = static_cast<std::int32_t>(pid);
        // An older tool may write no kind, and a newer one a kind this build does not know: both edit.
        auto kind = json::optionalString(*value, "kind");
        edit.kind = kind ? externalEditKindFromRawValue(*kind).value_or(Kind::edit) : Kind::edit;
        return edit;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::string ExternalEdit::name() const {
    std::string_view p = path;
    // Trailing slashes go first, so "/a/b//" gives "b". The last character is kept, which leaves
    // "/" for a path of slashes only.
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    if (p == "/")
        return "/";
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool ExternalEdit::belongsToWorktree(std::string_view worktreePath) const {
    std::string_view directory = workingDirectory;
    if (directory == worktreePath)
        return true;
    // The length test keeps the index in range, and the slash test keeps "/w/app2" out of
    // "/w/app". The worktree path must come without a trailing slash: "/w/app/" does not match
    // "/w/app/src".
    return directory.size() > worktreePath.size() && directory.starts_with(worktreePath) &&
           directory[worktreePath.size()] == '/';
}

} // namespace corvanta
