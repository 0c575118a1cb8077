#pragma once

#include "CorvantaDomain/Sessions/LaunchReporter.h"

namespace corvanta {

// A reporter that runs `reporter` on the main thread and returns once it has run. Called on the main
// thread it runs at once, so the main thread never waits on itself.
LaunchReporter mainThreadReporter(LaunchReporter reporter);

} // namespace corvanta
