#pragma once

#include "CorvantaDomain/Json/Json.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <string>
#include <string_view>

namespace corvanta {

// A repository of the sidebar as the command line names it: by its path, shown by its name.
struct RepositoryEntity {
    static constexpr std::string_view typeName = "Repository";

    std::string id; // the repository's path
    std::string name;

    static RepositoryEntity of(const RepositoryGroup& group);
    const std::string& title() const { return name; }
    bool operator==(const RepositoryEntity&) const = default;
};

Json toJson(const RepositoryEntity& entity);

} // namespace corvanta
