/*
 * Reads the repository groups from the shared dependencies' dashboard, answering an empty list
 * while either is absent.
 */
#include "Intents/SidebarGroups.h"

#include "Shell/AppDependencies.h"

namespace corvanta {

std::vector<RepositoryGroup> sidebarGroups() {
    auto* dependencies = AppDependencies::shared();
    if (!dependencies || !dependencies->dashboard)
        return {};
    return dependencies->dashboard->groups();
}

} // namespace corvanta
