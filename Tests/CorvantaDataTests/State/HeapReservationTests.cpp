#include "CorvantaData/State/HeapReservation.h"
#include "CorvantaData/State/MetadataStore.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;

namespace {

// About three megabytes of many small strings, as the caches hold them.
AppMetadata largeRecord() {
    AppMetadata record;
    for (int i = 0; i < 20000; ++i) {
        record.organisations.push_back("organisation-" + std::to_string(i) + std::string(80, 'o'));
        record.prompts["session-" + std::to_string(i)] = "prompt " + std::to_string(i) + std::string(40, 'p');
    }
    return record;
}

// In a process of its own: only a process's first large load grows the heap this way.
void loadLargeDocumentInFreshProcess() {
    TemporaryDirectory folder;
    std::string path = folder / "state.json";
    const AppMetadata record = largeRecord();
    MetadataStore(path).updatePersisting([&](AppMetadata& m) { m = record; });
    if (std::filesystem::file_size(path) < 2'000'000)
        std::exit(3);
    std::size_t before = mallinfo2().uordblks;
    {
        AppMetadata loaded = MetadataStore(path).loadFromDisk();
        if (loaded != record)
            std::exit(1);
    }
    // The blocks that held the heap for the record were all given back.
    std::exit(mallinfo2().uordblks <= before + 64 * 1024 ? 0 : 2);
}

TEST(HeapReservationDeathTest, FirstLargeLoadReadsWholeAndGivesTheHeldHeapBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadLargeDocumentInFreshProcess(), ::testing::ExitedWithCode(0), "");
}

// A fresh process whose heap holds a free block below its top, as any heap does after a while: the
// reservation still grows the heap by what it was asked.
void reserveOverAFreeBlock() {
    constexpr std::size_t asked = 4 << 20;
    void* low = std::malloc(120 * 1024);
    void* pin = std::malloc(64); // keeps the freed block from joining the top
    std::free(low);
    auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    {
        HeapReservation reservation(asked);
        if (reinterpret_cast<std::uintptr_t>(sbrk(0)) < before + asked)
            std::exit(1);
    }
    std::free(pin);
    std::exit(0);
}

#if !defined(__SANITIZE_ADDRESS__) // the sanitizer's allocator does not grow the heap with sbrk
TEST(HeapReservationDeathTest, AFreeBlockBelowTheTopDoesNotStopTheHeapGrowing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(reserveOverAFreeBlock(), ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
