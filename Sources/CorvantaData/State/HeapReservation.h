#pragma once

#include <cstddef>
#include <vector>

namespace corvanta {

// The many small allocations of a large record about to be built (the state document's decoded
// record) in large pages: a fresh process fills fresh memory one 4 KB page fault at a time, and on a
// virtual machine those faults can cost more than the decoding itself. While a reservation lives, the
// heap has grown by about `bytes`, held by blocks that are then given back together, apart from the
// last, which keeps the allocator from returning that memory to the system until the record is built;
// the whole 2 MB stretches of it are made large pages at once. Only the first in a process does
// anything: later records reuse the heap the first one left. Best effort throughout: where the heap
// does not grow this way, allocations are as they would have been.
class HeapReservation {
public:
    explicit HeapReservation(std::size_t bytes);
    ~HeapReservation();
    HeapReservation(const HeapReservation&) = delete;
    HeapReservation& operator=(const HeapReservation&) = delete;

private:
    std::vector<void*> kept_;
};

} // namespace corvanta
