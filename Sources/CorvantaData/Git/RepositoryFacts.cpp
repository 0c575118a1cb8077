/*
 * Answers lookups from three tables under one mutex, and leaves it to callers to compute a missing
 * fact and hand it back through the matching remember call. Names and head owners count only while
 * the caller's date matches the stored stamp; base refs carry no stamp and last until replaced or
 * forgotten.
 */
#include "CorvantaData/Git/RepositoryFacts.h"

namespace corvanta {

namespace {

// Call with the mutex held, since it reads the table by reference. An empty result means "not
// cached", while an Answer holding no value means "known to be none".
std::optional<RepositoryFacts::Answer>
stampedLookup(const std::map<std::string, RepositoryFacts::Stamped>& table, const std::string& key,
              std::optional<Date> modified) {
    if (!modified)
        return std::nullopt;
    auto found = table.find(key);
    // Equality, not order: an entry stamped 100 misses for 90 as well as for 110, and stays until
    // it is overwritten.
    if (found == table.end() || found->second.modified != *modified)
        return std::nullopt;
    return RepositoryFacts::Answer{found->second.value};
}

} // namespace

RepositoryFacts& RepositoryFacts::shared() {
    static RepositoryFacts instance;
    return instance;
}

std::optional<RepositoryFacts::Answer> RepositoryFacts::name(const std::string& repositoryPath,
                                                             std::optional<Date> modified) const {
    std::lock_guard lock(mutex_);
    return stampedLookup(names_, repositoryPath, modified);
}

void RepositoryFacts::rememberName(std::optional<std::string> name, const std::string& repositoryPath,
                                   std::optional<Date> modified) {
    // Without a date an earlier entry is left as it was.
    if (!modified)
        return;
    std::lock_guard lock(mutex_);
    names_[repositoryPath] = Stamped{std::move(name), *modified};
}

std::optional<RepositoryFacts::Answer> RepositoryFacts::headOwner(const std::string& key,
                                                                  std::optional<Date> modified) const {
    std::lock_guard lock(mutex_);
    return stampedLookup(headOwners_, key, modified);
}

void RepositoryFacts::rememberHeadOwner(std::optional<std::string> owner, const std::string& key,
                                        std::optional<Date> modified) {
    if (!modified)
        return;
    std::lock_guard lock(mutex_);
    headOwners_[key] = Stamped{std::move(owner), *modified};
}

std::optional<RepositoryFacts::Answer> RepositoryFacts::baseRef(const std::string& repositoryPath) const {
    std::lock_guard lock(mutex_);
    auto found = baseRefs_.find(repositoryPath);
    if (found == baseRefs_.end())
        return std::nullopt;
    return found->second;
}

void RepositoryFacts::rememberBaseRef(std::optional<std::string> baseRef, const std::string& repositoryPath) {
    std::lock_guard lock(mutex_);
    baseRefs_[repositoryPath] = Answer{std::move(baseRef)};
}

void RepositoryFacts::forget(const std::string& repositoryPath) {
    std::lock_guard lock(mutex_);
    // Erasing an absent key does nothing; stamped entries expire by date instead.
    baseRefs_.erase(repositoryPath);
}

} // namespace corvanta
