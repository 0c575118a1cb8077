/*
 * Plays sound files by running a command-line player as a child process, one for each sound.
 * `start` picks the program, launches it with its output discarded and hands back an object that
 * owns the child, through which the caller polls or stops it. Failures to find or launch a player
 * come back as null, not as exceptions.
 */
#include "CorvantaData/Processes/ChildProcess.h"
#include "CorvantaUI/Foundation/SoundPlayer.h"

#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvanta {

namespace {

// The folder outranks the name: "/usr/local/bin/paplay" is taken before "/usr/bin/pw-play".
std::optional<std::string> playerProgram() {
    for (const char* folder : {"/usr/local/bin", "/usr/bin"})
        for (const char* name : {"pw-play", "paplay"}) {
            std::string path = std::string(folder) + "/" + name;
            if (access(path.c_str(), X_OK) == 0)
                return path;
        }
    return std::nullopt;
}

class ChildPlaying : public SoundPlayer::Playing {
public:
    explicit ChildPlaying(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
    bool isPlaying() override { return !child_->reapIfEnded(); }
    // Waits after the terminate request, so the call can block until the child has ended.
    void stop() override {
        if (!child_->reapIfEnded()) {
            child_->terminate();
            child_->waitForEnd();
        }
    }

private:
    std::unique_ptr<ChildProcess> child_;
};

class ChildProcessSoundPlayer : public SoundPlayer {
public:
    explicit ChildProcessSoundPlayer(std::optional<std::string> program) : program_(std::move(program)) {}

    std::unique_ptr<Playing> start(const std::string& path) override {
        // Without a fixed program the search runs at each start, so a player installed meanwhile
        // is found.
        auto program = program_ ? program_ : playerProgram();
        if (!program)
            return nullptr;
        std::vector<std::string> environment;
        for (char** entry = environ; entry && *entry; ++entry)
            environment.emplace_back(*entry);
        // The "--" ends the options, so a path that begins with a dash is still read as a file.
        auto child = std::make_unique<ChildProcess>(std::vector<std::string>{*program, "--", path},
                                                    std::nullopt, std::move(environment));
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return nullptr;
        try {
            child->start(null, null);
        } catch (...) {
            close(null);
            return nullptr;
        }
        close(null);
        return std::make_unique<ChildPlaying>(std::move(child));
    }

private:
    std::optional<std::string> program_;
};

} // namespace

std::shared_ptr<SoundPlayer> childProcessSoundPlayer() {
    return std::make_shared<ChildProcessSoundPlayer>(std::nullopt);
}

std::shared_ptr<SoundPlayer> childProcessSoundPlayer(std::string program) {
    return std::make_shared<ChildProcessSoundPlayer>(std::move(program));
}

} // namespace corvanta
