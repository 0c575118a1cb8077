#include "CorvantaData/Processes/StopEvent.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace corvanta {

void StopEvent::Signal::operator()() const noexcept {
    eventfd_write(descriptor, 1);
}

StopEvent::StopEvent(std::stop_token token) : token_(std::move(token)) {
    if (!token_.stop_possible())
        return;
    descriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "Could not create an event descriptor");
    // Runs at once when the stop was already requested.
    callback_.emplace(token_, Signal{descriptor_});
}

StopEvent::~StopEvent() {
    // Destroying the callback waits for a callback running on another thread, so the descriptor is
    // never written after it is closed.
    callback_.reset();
    if (descriptor_ >= 0)
        close(descriptor_);
}

} // namespace corvanta
