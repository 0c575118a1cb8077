#include "CorvantaData/State/HeapReservation.h"

#include "CorvantaDomain/Json/HugePageAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

// Linux 6.1 and later; older systems refuse it and nothing changes.
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace corvanta {

namespace {

// Below the smallest size the allocator maps on its own, so that the blocks come from the heap.
constexpr std::size_t blockSize = 120 * 1024;
// The allocator puts the block that follows another one word past the end of what that one can use.
constexpr std::size_t step = sizeof(std::size_t);

std::uintptr_t address(void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

} // namespace

HeapReservation::HeapReservation(std::size_t bytes) {
    static std::atomic<bool> done = false;
    if (bytes < hugepages::threshold || done.exchange(true))
        return;
    const std::uintptr_t page = hugepages::pageSize;
    std::vector<void*> blocks;
    blocks.reserve((bytes + page) / blockSize + 2);
    kept_.reserve(blocks.capacity());
    // Blocks one after the other from the heap's top, until it has grown by `bytes` past the first
    // large page.
    std::uintptr_t before = address(sbrk(0)), cursor = 0;
    const bool mainThread = gettid() == getpid();
    while (address(sbrk(0)) < before + page + bytes && blocks.size() < blocks.capacity()) {
        void* block = std::malloc(blockSize);
        if (!block)
            break;
        blocks.push_back(block);
        // A free block below the top, reused: held like the others, so that the next ones come from
        // the top. Only the main thread's allocations come from the heap sbrk grows; another
        // thread's heap of its own, or a sanitizer's allocator, ends it here.
        if (address(block) < before && mainThread)
            continue;
        if (address(block) < before || address(block) >= address(sbrk(0)))
            break;
        if (cursor != 0 && address(block) != cursor + step)
            break;
        cursor = address(block) + malloc_usable_size(block);
    }
    std::uintptr_t start = (before + page - 1) / page * page, end = cursor / page * page;
    if (end > start && cursor != 0)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_COLLAPSE);
    // Those in the large pages, given back together, make one free stretch there, which the record's
    // allocations split in turn. Kept until the record is built: those below it, so that the record
    // starts in large pages, and the last, which stands between the stretch and the heap's top, which
    // the allocator would otherwise give back to the system.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        bool inLargePages = address(blocks[i]) >= start && i + 1 < blocks.size();
        if (inLargePages)
            std::free(blocks[i]);
        else
            kept_.push_back(blocks[i]);
    }
}

HeapReservation::~HeapReservation() {
    for (void* block : kept_)
        std::free(block);
}

} // namespace corvanta
