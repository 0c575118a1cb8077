/*
 * Finds the installed sounds and plays chosen ones in turn. `play` checks the path on the caller's
 * thread and queues a job; the job starts the player and then watches it until it ends or sleep
 * begins. `sleeping_`, guarded by the mutex, is what the callers and the queue's worker share, and
 * the condition variable wakes the worker early when it is set.
 */
#include "CorvantaUI/Foundation/CompletionSound.h"

#include "CorvantaUI/Foundation/NotificationPreferences.h"

#include <QMimeDatabase>
#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

namespace {

// A folder that is missing or cannot be opened gives an empty list. The names are sorted because
// `readdir` promises no order.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return names;
    while (auto* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string userSoundFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty "XDG_DATA_HOME" is passed over in favour of the home folder.
    if (data && *data == '/')
        return std::string(data) + "/sounds";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/sounds";
}

} // namespace

const std::string CompletionSound::defaultPath =
    NotificationPreferences::defaultSound(NotificationPreferences::Event::done);

CompletionSound& CompletionSound::shared() {
    // Never deleted, so the destructor does not run for the shared object when the program exits.
    static auto* sound = new CompletionSound(childProcessSoundPlayer(), &CompletionSound::standardFolders);
    return *sound;
}

std::vector<std::string> CompletionSound::standardFolders() {
    std::vector<std::string> folders;
    for (const auto& base :
         {std::string("/usr/share/sounds"), std::string("/usr/local/share/sounds"), userSoundFolder()}) {
        folders.push_back(base);
        for (const auto& theme : entries(base))
            if (isDirectory(base + "/" + theme + "/stereo"))
                folders.push_back(base + "/" + theme + "/stereo");
    }
    return folders;
}

// Empty pieces between dots are dropped and at least two must remain: "bell.ogg" gives "bell" and
// "ogg" and goes on to the type lookup, while ".ogg" gives just "ogg" and is refused.
bool CompletionSound::isAudioFileName(const std::string& name) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start)
            pieces.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2)
        return false;
    static const QMimeDatabase database;
    // Only the extension is looked up, behind a fixed stem, so the rest of the name cannot affect
    // the match and no file is read.
    auto type = database.mimeTypeForFile(QStringLiteral("sound.") + QString::fromStdString(pieces.back()),
                                         QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    if (type.name().startsWith(QLatin1String("audio/")))
        return true;
    // A type not itself named "audio/" still counts when it descends from one that is.
    const auto parents = type.allAncestors();
    return std::any_of(parents.begin(), parents.end(),
                       [](const QString& parent) { return parent.startsWith(QLatin1String("audio/")); });
}

CompletionSound::CompletionSound(std::shared_ptr<SoundPlayer> player,
                                 std::function<std::vector<std::string>()> folders)
    : player_(std::move(player)), folders_(std::move(folders)) {}

// `queue_` is declared last and so destroyed first, while the mutex, the condition variable and
// the player that its jobs use still exist.
CompletionSound::~CompletionSound() {
    // A sound still playing stops, so the queue's worker can be joined.
    beginSleeping();
}

std::vector<CompletionSound::Sound> CompletionSound::systemSounds() const {
    std::vector<Sound> sounds;
    for (const auto& folder : folders_())
        for (const auto& name : entries(folder)) {
            if (!isAudioFileName(name))
                continue;
            auto dot = name.rfind('.');
            sounds.push_back(Sound{name.substr(0, dot), folder + "/" + name});
        }
    return sounds;
}

bool CompletionSound::play(const std::string& path) {
    if (path.empty() || access(path.c_str(), R_OK) != 0)
        return false;
    // A stored path may name a FIFO or a device, which the player would wait on or read forever.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (isSleeping())
        return false;
    // The true answer means queued, not heard: the player may still fail to start, which ends the
    // job silently.
    queue_.async([this, path] {
        auto playing = player_->start(path);
        if (!playing)
            return;
        std::unique_lock lock(mutex_);
        while (true) {
            // Checked before the first wait as well, so a sound queued before sleep whose turn
            // comes during it is stopped right after its start.
            if (sleeping_) {
                lock.unlock();
                playing->stop();
                return;
            }
            // The lock is released around the calls to the player, since `stop` may block and
            // would hold up `beginSleeping` and `play`.
            lock.unlock();
            if (!playing->isPlaying())
                return;
            lock.lock();
            // Polls for the end of the sound every 50 ms; the notification from `beginSleeping`
            // cuts the wait short.
            sleepChanged_.wait_for(lock, std::chrono::milliseconds(50), [&] { return sleeping_; });
        }
    });
    return true;
}

void CompletionSound::beginSleeping() {
    {
        std::lock_guard lock(mutex_);
        sleeping_ = true;
    }
    sleepChanged_.notify_all();
}

void CompletionSound::endSleeping() {
    std::lock_guard lock(mutex_);
    sleeping_ = false;
}

void CompletionSound::drain() {
    queue_.drain();
}

bool CompletionSound::isSleeping() const {
    std::lock_guard lock(mutex_);
    return sleeping_;
}

} // namespace corvanta
