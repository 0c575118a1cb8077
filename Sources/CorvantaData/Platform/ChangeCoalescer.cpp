/*
 * Collects paths in a set and hands them out in sorted order.
 */
#include "CorvantaData/Platform/ChangeCoalescer.h"

namespace corvanta {

void ChangeCoalescer::add(std::string path, Clock::time_point now) {
    // Later paths leave the deadline alone: with a latency of 200 ms, paths added at 0 and 150 are
    // both due at 200.
    if (!deadline_)
        deadline_ = now + latency_;
    paths_.insert(std::move(path));
}

std::vector<std::string> ChangeCoalescer::take() {
    std::vector<std::string> batch(std::make_move_iterator(paths_.begin()),
                                   std::make_move_iterator(paths_.end()));
    paths_.clear();
    deadline_.reset();
    return batch;
}

} // namespace corvanta
