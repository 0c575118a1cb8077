/*
 * Provides one process-wide pool of up to 64 workers, created on first use and never destroyed.
 */
#include "CorvantaUI/Kit/BackgroundCall.h"

namespace corvanta {

QThreadPool& serviceThreadPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(64);
        made->setExpiryTimeout(30'000);
        return made;
    }();
    return *pool;
}

} // namespace corvanta
