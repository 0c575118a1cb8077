#pragma once

#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <vector>

namespace corvanta {

// The sidebar's groups as the running application's dashboard last read them; none before the
// application has built its services. Main thread.
std::vector<RepositoryGroup> sidebarGroups();

} // namespace corvanta
