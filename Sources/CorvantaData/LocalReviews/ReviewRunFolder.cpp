#include "CorvantaData/LocalReviews/ReviewRunFolder.h"

#include "CorvantaDomain/Kit/TextCharacters.h"

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanta {

namespace {

// Deeper nesting than this is left in place rather than risking the stack or the descriptor table.
constexpr int depthLimit = 64;

void removeEntry(int parent, const std::string& name, int depth) noexcept {
    struct stat info {};
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        unlinkat(parent, name.c_str(), 0);
        return;
    }
    int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // Replaced by a link or a file since the look: remove that entry, never what it names.
        unlinkat(parent, name.c_str(), 0);
        return;
    }
    if (depth < depthLimit) {
        std::vector<std::string> names;
        int listing = dup(folder);
        if (DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr) {
            while (dirent* entry = readdir(entries)) {
                std::string entryName = entry->d_name;
                if (entryName != "." && entryName != "..")
                    names.push_back(std::move(entryName));
            }
            closedir(entries);
        } else if (listing >= 0) {
            close(listing);
        }
        for (const auto& entryName : names)
            removeEntry(folder, entryName, depth + 1);
    }
    close(folder);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

} // namespace

ReviewRunFolder ReviewRunFolder::create(const std::string& sharedWorkspace, const std::string& id) {
    auto folder = SharedFolder::open(sharedWorkspace, std::string(reviewsFolder) + "/" + id);
    return ReviewRunFolder(std::move(folder), sharedWorkspace, id);
}

void ReviewRunFolder::write(std::string_view name, std::string_view content) const {
    folder_.write(name, content, 0640);
}

void ReviewRunFolder::remove() const noexcept {
    // The workspace itself is configuration and may be reached through a link; below it nothing is.
    int parent = open(sharedWorkspace_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    for (auto component : characters::split(reviewsFolder, "/")) {
        int next =
            openat(parent, std::string(component).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(parent);
        if (next < 0)
            return;
        parent = next;
    }
    removeEntry(parent, id_, 0);
    close(parent);
}

} // namespace corvanta
