#pragma once

#include <cstddef>
#include <vector>

namespace corvanta {

// The many small allocations of a large record about to be built (the state document's decoded
// record) in large pages: a fresh process fills fresh memory one 4 KB page fault at a time, and on a
// virtual machine those faults can cost more than the decoding itself. While a reservation lives, the
// heap has grown by about `bytes` and its whole 2 MB stretches are made large pages at once; the blocks
// that grew it are given back there, for the record to fill, while those below the first large page
// and the last, which keeps the allocator from returning the memory to the system, wait for the end. Only the
// first in a process does anything: later records reuse the heap the first one left. Best effort throughout:
// where the heap does not grow this way, allocations are as they would have been.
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
