#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "TestSupport/TemporaryDirectory.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;

namespace {

// A few hundred kilobytes that all carry the counter, so a mixed or cut document shows.
void fill(AppMetadata& m, std::int64_t counter) {
    m.prompts["counter"] = std::to_string(counter);
    m.organisations.assign(4000, "organisation-" + std::to_string(counter) + "-" + std::string(64, 'x'));
}

// True while a write of the document is under way: its temporary file sits next to it.
bool writing(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".state.json."))
            return true;
    return false;
}

[[noreturn]] void runWriter(const std::string& path, int acknowledgements) {
    try {
        MetadataStore store(path);
        std::int64_t counter = 0;
        auto stored = store.load();
        if (auto it = stored.prompts.find("counter"); it != stored.prompts.end())
            counter = std::stoll(it->second);
        for (;;) {
            ++counter;
            store.updatePersisting([counter](AppMetadata& m) { fill(m, counter); });
            char done = '.';
            if (write(acknowledgements, &done, 1) != 1)
                _exit(2);
        }
    } catch (...) {
        _exit(1);
    }
}

TEST(MetadataStoreCrash, KilledWriterAlwaysLeavesAWholeDocument) {
    TemporaryDirectory folder;
    std::string path = folder / "state.json";
    std::mt19937 random(std::random_device{}());
    std::int64_t acknowledged = 0;
    int interruptedWrites = 0;

    for (int round = 0; round < 8; ++round) {
        int channel[2];
        ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            runWriter(path, channel[1]);
        }
        close(channel[1]);
        // Let the writer finish a random number of updates; it is already inside the next one
        // when the kill arrives.
        int updates = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < updates; ++i) {
            char done;
            ASSERT_EQ(read(channel[0], &done, 1), 1) << "the writer stopped by itself";
        }
        acknowledged += updates;
        // Every other round waits until the writer's temporary file is there, and a little
        // longer, so the kill lands in the middle of writing the document as well.
        if (round % 2 == 1) {
            int polls = 0;
            while (!writing(folder.path()))
                ASSERT_LT(++polls, 10'000'000) << "no write seen";
            for (int extra = static_cast<int>(random() % 40); extra > 0; --extra)
                writing(folder.path());
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The writer may have run ahead of our reads: count the acknowledgements it left in the
        // pipe too, so the bounds below hold however the two processes were scheduled.
        char pending[4096];
        for (ssize_t n; (n = read(channel[0], pending, sizeof pending)) > 0;)
            acknowledged += n;
        close(channel[0]);

        auto text = fileio::read(path);
        ASSERT_TRUE(text) << "round " << round;
        AppMetadata onDisk;
        ASSERT_NO_THROW(onDisk = appMetadataFromJson(json::parse(*text))) << "round " << round;
        std::int64_t counter = std::stoll(onDisk.prompts.at("counter"));
        // Every acknowledged update is on disk; at most the one in flight went further.
        EXPECT_GE(counter, acknowledged);
        EXPECT_LE(counter, acknowledged + 1);
        acknowledged = counter;
        AppMetadata expected;
        fill(expected, counter);
        EXPECT_EQ(onDisk, expected) << "round " << round;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // A killed write leaves its temporary file behind; clear it so the next round's wait
        // sees only fresh writes.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with(".state.json.")) {
                ++interruptedWrites;
                std::filesystem::remove(entry.path());
            }
    }
    RecordProperty("interruptedWrites", interruptedWrites);
}

} // namespace
