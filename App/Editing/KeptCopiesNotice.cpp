/*
 * Tells of the copies in a folder whose names sort after the one last told of, then stores the
 * greatest name as the new mark, so the next call passes over them.
 */
#include "Editing/KeptCopiesNotice.h"

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace corvanta {

namespace {

// The names of the regular files in `folder`, read without following a link to it; none when it is
// missing.
std::vector<std::string> fileNames(const std::string& folder) {
    std::vector<std::string> names;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return names;
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; after a
    // failure it must be closed by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(descriptor), ::closedir);
    if (!listing) {
        ::close(descriptor);
        return names;
    }
    while (auto* entry = ::readdir(listing.get()))
        if (entry->d_type == DT_REG)
            names.emplace_back(entry->d_name);
    return names;
}

} // namespace

void KeptCopiesNotice::sayOnce(const std::string& folder, UserDefaults& defaults, ErrorLog& log) {
    const auto told = defaults.string(newestToldKey).value_or("");
    std::size_t count = 0;
    std::string newest;
    // Names compare as text. With "b" stored and "a", "c" and "d" in the folder, two are counted
    // and "d" becomes the newest; with nothing stored, each name counts.
    for (const auto& name : fileNames(folder))
        if (name > told) {
            ++count;
            newest = std::max(newest, name);
        }
    if (count == 0)
        return;
    defaults.set(newestToldKey, newest);
    log.report("Your unsaved typing was kept in " +
               (count == 1 ? std::string("a copy") : std::to_string(count) + " copies") + " in " + folder +
               "; the newest is " + newest + ".");
}

} // namespace corvanta
