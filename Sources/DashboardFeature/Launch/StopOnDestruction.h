#pragma once

#include <stop_token>

namespace corvanta {

// A stop source whose stop is requested when it is destroyed: work handed its token ends with the
// object that owns it.
class StopOnDestruction {
public:
    StopOnDestruction() = default;
    StopOnDestruction(const StopOnDestruction&) = delete;
    StopOnDestruction& operator=(const StopOnDestruction&) = delete;
    ~StopOnDestruction() { source_.request_stop(); }

    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
};

} // namespace corvanta
