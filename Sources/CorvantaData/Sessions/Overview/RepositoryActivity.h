#pragma once

#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <cstdint>

namespace corvanta {

// The measures the sidebar orders repositories by.

// Whether any row has a running agent, or a finished one that left changes.
bool hasActiveWork(const RepositoryGroup& group);
// The latest activity among the rows; the main checkout's only while it has a session.
std::int64_t repositoryActivity(const RepositoryGroup& group);

} // namespace corvanta
