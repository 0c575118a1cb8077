/*
 * Checks the queue of completion sounds, first through a fake player whose sounds end on command
 * and last through a real child process. The fake adds one Sound per start call and hands the
 * queue a Handle on it; test and Handle share that Sound, so a test can end a sound and also see
 * whether the queue stopped it. One mutex guards the list and its flags, and a condition variable
 * announces changes, so tests wait for a state instead of guessing a delay. Where a fake sound is
 * playing, it is finished or stopped before drain is called.
 */
#include "CorvantaUI/Foundation/CompletionSound.h"
#include "TestSupport/TemporaryDirectory.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
using namespace std::chrono_literals;

namespace {

// Records what it is asked to play; each sound plays until the test finishes it or it is stopped.
class RecordingPlayer : public SoundPlayer {
public:
    struct Sound {
        std::string path;
        bool finished = false;
        bool stopped = false;
    };

    std::unique_ptr<Playing> start(const std::string& path) override {
        std::lock_guard lock(mutex);
        // The list and the Handle own the Sound together, so a test can still read its flags after
        // the queue has dropped the Handle.
        sounds.push_back(std::make_shared<Sound>(Sound{path}));
        changed.notify_all();
        return std::make_unique<Handle>(this, sounds.back());
    }

    // Waits until `condition` holds under the lock; false after a generous bound.
    bool waitFor(const std::function<bool()>& condition) {
        // The condition runs with the mutex held, so it reads `sounds` directly. Calling started()
        // or finish() inside it would lock the same non-recursive mutex twice.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, condition);
    }
    // The index counts start calls from 0. `at` throws for a sound that has not started yet, so
    // tests first wait until the list is long enough.
    void finish(std::size_t index) {
        std::lock_guard lock(mutex);
        sounds.at(index)->finished = true;
        changed.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex);
        // Copied under the lock, so the caller can compare the paths while another thread starts
        // the next sound.
        std::vector<std::string> paths;
        for (const auto& sound : sounds)
            paths.push_back(sound->path);
        return paths;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Sound>> sounds;

private:
    class Handle : public Playing {
    public:
        Handle(RecordingPlayer* player, std::shared_ptr<Sound> sound)
            : player_(player), sound_(std::move(sound)) {}
        bool isPlaying() override {
            std::lock_guard lock(player_->mutex);
            // Either flag ends the sound. They are kept apart so that a test can tell a sound that
            // ran out from one that was cut off.
            return !sound_->finished && !sound_->stopped;
        }
        void stop() override {
            std::lock_guard lock(player_->mutex);
            sound_->stopped = true;
            player_->changed.notify_all();
        }

    private:
        // Not owned: the player must outlive its handles. The fixture keeps it alive until after
        // the queue, a local of the test body, is gone.
        RecordingPlayer* player_;
        std::shared_ptr<Sound> sound_;
    };
};

struct SoundFixture : ::testing::Test {
    // Declared ahead of the two paths because their initialisers use it; members are initialised
    // in this order.
    TemporaryDirectory folder;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::string first = folder / "first.oga";
    std::string second = folder / "second.wav";

    // play() refuses a missing file, so both must exist. Their content is not audio, which is
    // enough because the fake never opens them.
    void SetUp() override {
        corvanta::testing::writeFile(first, "sound");
        corvanta::testing::writeFile(second, "sound");
    }
};

} // namespace

TEST_F(SoundFixture, SoundsPlayOneAfterAnother) {
    CompletionSound sounds(player, [] { return std::vector<std::string>{}; });
    EXPECT_TRUE(sounds.play(first));
    EXPECT_TRUE(sounds.play(second));
    // The start may come after play() has returned, so the test waits for it before looking at the
    // list.
    ASSERT_TRUE(player->waitFor([&] { return player->sounds.size() == 1; }));
    EXPECT_EQ(player->started(), std::vector<std::string>{first}); // the second waits its turn
    player->finish(0);
    ASSERT_TRUE(player->waitFor([&] { return player->sounds.size() == 2; }));
    EXPECT_EQ(player->started(), (std::vector<std::string>{first, second}));
    player->finish(1);
    sounds.drain();
}

TEST_F(SoundFixture, SleepStopsThePlayingSoundAndRefusesNewOnesUntilWake) {
    CompletionSound sounds(player, [] { return std::vector<std::string>{}; });
    EXPECT_TRUE(sounds.play(first));
    EXPECT_TRUE(sounds.play(second));
    ASSERT_TRUE(player->waitFor([&] { return player->sounds.size() == 1; }));
    sounds.beginSleeping();
    // The playing sound stops; the queued one is stopped right after it starts.
    ASSERT_TRUE(player->waitFor([&] {
        return player->sounds.size() == 2 && player->sounds[0]->stopped && player->sounds[1]->stopped;
    }));
    // Refused at the door: play() answers false and nothing is queued, so the number of starts is
    // still 2 after the drain.
    EXPECT_FALSE(sounds.play(first));
    sounds.drain();
    EXPECT_EQ(player->started().size(), 2u);

    sounds.endSleeping();
    EXPECT_TRUE(sounds.play(first));
    ASSERT_TRUE(player->waitFor([&] { return player->sounds.size() == 3; }));
    // Two sounds started before the sleep, so the one played after waking has index 2.
    player->finish(2);
    sounds.drain();
    // The sound ended by itself, so a set flag here would mean that the sleep had leaked into the
    // time after waking.
    EXPECT_FALSE(player->sounds[2]->stopped);
}

TEST_F(SoundFixture, OnlyReadableFilesAreQueued) {
    CompletionSound sounds(player, [] { return std::vector<std::string>{}; });
    EXPECT_FALSE(sounds.play(""));
    EXPECT_FALSE(sounds.play(folder / "missing.oga"));
    sounds.drain();
    EXPECT_TRUE(player->started().empty());
}

TEST_F(SoundFixture, ListsAudioFilesOfEachFolderInNameOrder) {
    auto system = folder / "system";
    auto user = folder / "user";
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(user);
    for (auto name :
         {"bell.oga", "Alarm.wav", "readme.txt", "noextension", ".oga", "two.dots.flac", "chime.ogg"})
        corvanta::testing::writeFile(system + "/" + name, "x");
    corvanta::testing::writeFile(user + "/bell.oga", "x");
    CompletionSound sounds(player, [&] {
        return std::vector<std::string>{system, folder / "missing", user};
    });
    // Only the last extension is cut, so "two.dots.flac" is shown as "two.dots". Names are sorted
    // within a folder while folders keep their given order, and "bell" appears twice because equal
    // names in different folders are both kept. The missing folder is passed over.
    std::vector<CompletionSound::Sound> expected{
        {"Alarm", system + "/Alarm.wav"}, {"bell", system + "/bell.oga"},
        {"chime", system + "/chime.ogg"}, {"two.dots", system + "/two.dots.flac"},
        {"bell", user + "/bell.oga"},
    };
    EXPECT_EQ(sounds.systemSounds(), expected);
}

TEST(CompletionSoundFolders, IncludeTheThemeFoldersOfTheDesktop) {
    auto folders = CompletionSound::standardFolders();
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders.front(), "/usr/share/sounds");
    // Not every machine has this folder, so it is expected in the list only where it exists.
    if (std::filesystem::is_directory("/usr/share/sounds/freedesktop/stereo")) {
        EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/share/sounds/freedesktop/stereo"),
                  folders.end());
    }
}

TEST(ChildProcessSoundPlayer, APlayingChildIsKilledWhenSleepBegins) {
    TemporaryDirectory folder;
    auto player = folder / "player";
    auto record = folder / "arguments";
    // A player that notes its arguments and then plays for a long time.
    corvanta::testing::writeFile(player,
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\nexec sleep 600\n");
    // The script is started as a program and needs the execute bit. Its `exec` replaces the shell
    // with the sleep, so killing the child ends the sleep itself and leaves no orphan behind.
    std::filesystem::permissions(player, std::filesystem::perms::owner_all);
    auto sound = folder / "bell.oga";
    corvanta::testing::writeFile(sound, "x");

    CompletionSound sounds(childProcessSoundPlayer(player), [] { return std::vector<std::string>{}; });
    ASSERT_TRUE(sounds.play(sound));
    auto started = std::chrono::steady_clock::now();
    auto expected = "--\n" + sound + "\n";
    // Compares the whole text, because the script may have created the file without having filled
    // it yet.
    while (corvanta::testing::readFile(record) != expected &&
           std::chrono::steady_clock::now() - started < 10s) {
    }
    ASSERT_EQ(corvanta::testing::readFile(record), expected); // the player runs with the path after "--"
    sounds.beginSleeping();
    sounds.drain(); // returns once the child has been stopped and reaped
    // The child would sleep for 600 seconds, so finishing within 10 shows that it was killed and
    // not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}
