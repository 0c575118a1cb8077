/*
 * Converts one sidebar repository group to and from JSON, with its worktree rows nested as an
 * array in the order shown.
 */
#include "CorvantaData/State/CachedRepository.h"

namespace corvanta {

Json toJson(const CachedRepository& repository) {
    Json object = Json::object();
    json::set(object, "name", repository.name);
    // The two optional texts are read back with optionalString, so a repository without them still
    // loads.
    json::setOptional(object, "fullName", repository.fullName);
    json::setOptional(object, "defaultBranch", repository.defaultBranch);
    json::set(object, "path", repository.path);
    Json worktrees = Json::array();
    for (const auto& worktree : repository.worktrees)
        worktrees.push_back(toJson(worktree));
    json::set(object, "worktrees", std::move(worktrees));
    return object;
}

CachedRepository cachedRepositoryFromJson(const Json& value) {
    json::asObject(value, "cached repository");
    CachedRepository repository;
    repository.name = json::requireString(value, "name");
    repository.fullName = json::optionalString(value, "fullName");
    repository.defaultBranch = json::optionalString(value, "defaultBranch");
    repository.path = json::requireString(value, "path");
    // One row that fails to read throws out of here, so the whole group fails rather than silently
    // losing a row.
    repository.worktrees = json::requireArray<CachedWorktree>(value, "worktrees", cachedWorktreeFromJson);
    return repository;
}

} // namespace corvanta
