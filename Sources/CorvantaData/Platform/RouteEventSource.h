#pragma once

namespace corvanta {

// Wakes a network-path monitor whenever routes or addresses may have changed.
class RouteEventSource {
public:
    virtual ~RouteEventSource() = default;

    // Blocks until something may have changed (true), or until stop() was called or the source broke
    // (false). A burst of changes wakes it once.
    virtual bool wait() = 0;
    // Makes a blocked and every later wait() return false; callable from any thread.
    virtual void stop() = 0;
};

} // namespace corvanta
