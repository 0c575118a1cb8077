#pragma once

// Memory for a large, short-lived buffer (a document's bytes, its tape) in 2 MB pages where the
// system offers them on request. Filling fresh memory costs one page fault per 4 KB page, and on a
// virtual machine a fault can cost more than the parse itself: a fresh process reading a few
// megabytes would spend most of its first read there. Small buffers come from the ordinary heap.

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace corvanta {

namespace hugepages {

inline constexpr std::size_t pageSize = std::size_t{2} << 20;
// Below this a buffer is not worth a mapping of its own.
inline constexpr std::size_t threshold = std::size_t{1} << 20;

inline std::size_t mappedSize(std::size_t bytes) {
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

inline void* allocate(std::size_t bytes) {
    std::size_t size = mappedSize(bytes);
    // One page more, to start on a page boundary; the ends beyond it are given back.
    void* mapped = mmap(nullptr, size + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    auto aligned = (start + pageSize - 1) / pageSize * pageSize;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (auto tail = start + size + pageSize - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Only advice: without large pages the memory is ordinary.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

inline void release(void* memory, std::size_t bytes) noexcept {
    munmap(memory, mappedSize(bytes));
}

} // namespace hugepages

template <class T> struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        std::size_t bytes = count * sizeof(T);
        if (bytes < hugepages::threshold)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(hugepages::allocate(bytes));
    }

    void deallocate(T* memory, std::size_t count) noexcept {
        std::size_t bytes = count * sizeof(T);
        if (bytes < hugepages::threshold)
            ::operator delete(memory);
        else
            hugepages::release(memory, bytes);
    }

    template <class U> bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

} // namespace corvanta
