// At a start the Messages tab names the folder of the copies kept since the last start, once: none
// for an empty or missing folder, the count and the newest for new copies, nothing for copies already
// told of, and only the newer ones after.

#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "Editing/KeptCopiesNotice.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

namespace fs = std::filesystem;

TEST(KeptCopiesNotice, EachStartNamesOnlyTheCopiesKeptSinceTheLastItTold) {
    testApplication();
    TemporaryDirectory home;
    const std::string folder = home / "unsaved-edits";
    InMemoryUserDefaults defaults;
    ErrorLog log;
    const auto keep = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "typed"; };
    const auto start = [&] {
        const auto before = log.entries().size();
        KeptCopiesNotice::sayOnce(folder, defaults, log);
        std::vector<std::string> said;
        for (auto entry = log.entries().begin() + static_cast<std::ptrdiff_t>(before);
             entry != log.entries().end(); ++entry)
            said.push_back(entry->message);
        return said;
    };
    using Said = std::vector<std::string>;

    EXPECT_EQ(start(), Said{}) << "no folder";
    fs::create_directories(folder);
    EXPECT_EQ(start(), Said{}) << "an empty folder";
    keep("20260101-090000-aaaaaaaa-COMMIT_EDITMSG");
    keep("20260101-100000-bbbbbbbb-notes.md");
    fs::create_directories(folder + "/20270101-000000-not-a-copy");
    EXPECT_EQ(start(), Said{"Your unsaved typing was kept in 2 copies in " + folder +
                            "; the newest is 20260101-100000-bbbbbbbb-notes.md."});
    EXPECT_EQ(start(), Said{}) << "told already";
    keep("20260102-080000-cccccccc-COMMIT_EDITMSG");
    EXPECT_EQ(start(), Said{"Your unsaved typing was kept in a copy in " + folder +
                            "; the newest is 20260102-080000-cccccccc-COMMIT_EDITMSG."});
    EXPECT_EQ(start(), Said{});
}

} // namespace
} // namespace corvanta::testing
