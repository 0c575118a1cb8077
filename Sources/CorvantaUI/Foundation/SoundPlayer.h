#pragma once

#include <memory>
#include <string>

namespace corvanta {

// Plays sound files. Called from the sound queue's worker only.
class SoundPlayer {
public:
    class Playing {
    public:
        virtual ~Playing() = default;
        virtual bool isPlaying() = 0;
        virtual void stop() = 0;
    };

    virtual ~SoundPlayer() = default;
    // Starts the sound; none when it cannot be played at all.
    virtual std::unique_ptr<Playing> start(const std::string& path) = 0;
};

// Plays through the desktop's sound server with its command-line player (pw-play or paplay), one
// child per sound, killed to stop it.
std::shared_ptr<SoundPlayer> childProcessSoundPlayer();
// The same with a given player program, started with "--" and the sound's path.
std::shared_ptr<SoundPlayer> childProcessSoundPlayer(std::string program);

} // namespace corvanta
