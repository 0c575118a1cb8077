#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvanta {

// The process-wide cache of the repository facts that rarely change: the GitHub full name (stamped
// with the configuration's modification date it was read at), the owner of a branch's head, and
// the default base ref. One caller at a time; git never runs under its lock. Entries are never
// trimmed.
class RepositoryFacts {
public:
    struct Stamped {
        std::optional<std::string> value;
        Date modified;
        bool operator==(const Stamped&) const = default;
    };
    // A cached answer, which may itself be "none".
    struct Answer {
        std::optional<std::string> value;
        bool operator==(const Answer&) const = default;
    };

    static RepositoryFacts& shared();

    // The cached full name, only when `modified` is given and equals the entry's stamp.
    std::optional<Answer> name(const std::string& repositoryPath, std::optional<Date> modified) const;
    // Stores nothing without a date.
    void rememberName(std::optional<std::string> name, const std::string& repositoryPath,
                      std::optional<Date> modified);

    std::optional<Answer> headOwner(const std::string& key, std::optional<Date> modified) const;
    void rememberHeadOwner(std::optional<std::string> owner, const std::string& key,
                           std::optional<Date> modified);

    std::optional<Answer> baseRef(const std::string& repositoryPath) const;
    void rememberBaseRef(std::optional<std::string> baseRef, const std::string& repositoryPath);
    // Drops the base ref only, so that the next read asks git again.
    void forget(const std::string& repositoryPath);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Stamped> names_;
    std::map<std::string, Stamped> headOwners_;
    std::map<std::string, Answer> baseRefs_;
};

} // namespace corvanta
