#pragma once

#include "CorvantaDomain/Kit/SerialQueue.h"
#include "CorvantaUI/Foundation/SoundPlayer.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta {

// Plays the sounds chosen for agent events one after another on a queue of its own, lists the
// installed sounds and keeps silent while the machine sleeps.
class CompletionSound {
public:
    struct Sound {
        std::string name; // the file name without its extension
        std::string path;

        bool operator==(const Sound&) const = default;
    };

    static constexpr const char* key = "completionSound";
    static const std::string defaultPath;

    // Over the desktop's player and sound folders, made on first use.
    static CompletionSound& shared();

    // The sound folders: each base folder ("/usr/share/sounds", "/usr/local/share/sounds" and the user's
    // "$XDG_DATA_HOME/sounds"), followed by the "stereo" folder of each sound theme inside it.
    static std::vector<std::string> standardFolders();
    // Whether a file name's last extension names an audio type.
    static bool isAudioFileName(const std::string& name);

    CompletionSound(std::shared_ptr<SoundPlayer> player, std::function<std::vector<std::string>()> folders);
    ~CompletionSound();

    // The installed sounds, folder by folder, each folder's in name order.
    std::vector<Sound> systemSounds() const;
    // Queues the sound; false for an empty or unreadable path, or while sleeping.
    bool play(const std::string& path);
    // Stops a playing sound within 0.05 s and queues no new one, until `endSleeping`.
    void beginSleeping();
    void endSleeping();

    // Waits until every sound queued so far has finished or been stopped.
    void drain();

private:
    bool isSleeping() const;

    std::shared_ptr<SoundPlayer> player_;
    std::function<std::vector<std::string>()> folders_;
    mutable std::mutex mutex_;
    std::condition_variable sleepChanged_;
    bool sleeping_ = false;
    SerialQueue queue_{"corvanta.chime"};
};

} // namespace corvanta
