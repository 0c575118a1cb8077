#include "CorvantaData/State/MetadataStore.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>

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

} // namespace
