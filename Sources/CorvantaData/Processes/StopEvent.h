#pragma once

#include <optional>
#include <stop_token>

namespace corvanta {

// A descriptor that becomes readable when a stop token is requested, so a thread waiting in poll()
// for a child also wakes up for a cancellation.
class StopEvent {
public:
    explicit StopEvent(std::stop_token token);
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    // -1 when the token can never be requested.
    int descriptor() const { return descriptor_; }
    bool requested() const { return token_.stop_requested(); }

private:
    struct Signal {
        int descriptor;
        void operator()() const noexcept;
    };

    std::stop_token token_;
    int descriptor_ = -1;
    std::optional<std::stop_callback<Signal>> callback_;
};

} // namespace corvanta
