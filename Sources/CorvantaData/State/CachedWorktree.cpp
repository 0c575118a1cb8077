/*
 * Converts one sidebar worktree row to and from JSON. Writer and reader name each key separately,
 * so a key renamed in one must be renamed in the other. Values that may be unknown travel as
 * optionals, while the rest must be present on reading.
 */
#include "CorvantaData/State/CachedWorktree.h"

namespace corvanta {

Json toJson(const CachedWorktree& worktree) {
    Json object = Json::object();
    json::set(object, "branch", worktree.branch);
    json::set(object, "path", worktree.path);
    json::set(object, "isHostDirectory", worktree.isHostDirectory);
    json::set(object, "isDirty", worktree.isDirty);
    // The four counts stay optional, so a count that is not known remains distinct from a count of
    // 0.
    json::setOptional(object, "aheadOfUpstream", worktree.aheadOfUpstream);
    json::setOptional(object, "aheadOfDefault", worktree.aheadOfDefault);
    json::setOptional(object, "behindDefault", worktree.behindDefault);
    json::setOptional(object, "behindUpstream", worktree.behindUpstream);
    json::set(object, "lastActivityAt", worktree.lastActivityAt);
    json::set(object, "hasSession", worktree.hasSession);
    json::setOptional(object, "stackBase", worktree.stackBase);
    json::set(object, "stackBranches", worktree.stackBranches);
    json::setOptional(object, "stackCheckedOut", worktree.stackCheckedOut);
    return object;
}

CachedWorktree cachedWorktreeFromJson(const Json& value) {
    json::asObject(value, "cached worktree");
    CachedWorktree worktree;
    worktree.branch = json::requireString(value, "branch");
    worktree.path = json::requireString(value, "path");
    // The struct's defaults of false do not cover a missing flag; the row is refused instead.
    worktree.isHostDirectory = json::requireBool(value, "isHostDirectory");
    worktree.isDirty = json::requireBool(value, "isDirty");
    worktree.aheadOfUpstream = json::optionalInt(value, "aheadOfUpstream");
    worktree.aheadOfDefault = json::optionalInt(value, "aheadOfDefault");
    worktree.behindDefault = json::optionalInt(value, "behindDefault");
    worktree.behindUpstream = json::optionalInt(value, "behindUpstream");
    // A plain integer, unlike the savedAt dates of the other cached records, so it is read with
    // requireInt.
    worktree.lastActivityAt = json::requireInt(value, "lastActivityAt");
    worktree.hasSession = json::requireBool(value, "hasSession");
    worktree.stackBase = json::optionalString(value, "stackBase");
    // Required even for a row with no stack branches, which must hold an empty array.
    worktree.stackBranches = json::requireStrings(value, "stackBranches");
    worktree.stackCheckedOut = json::optionalString(value, "stackCheckedOut");
    return worktree;
}

} // namespace corvanta
