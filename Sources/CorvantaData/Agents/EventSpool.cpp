/*
 * Derives each session's last activity from file metadata: one pass over the folder maps every
 * name, less its suffix, to a modification time.
 */
#include "CorvantaData/Agents/EventSpool.h"

#include "CorvantaData/Agents/FileDates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvanta {

std::map<std::string, Date> EventSpool::activity() const {
    std::map<std::string, Date> dates;
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return dates;
    constexpr std::string_view suffix = ".jsonl";
    while (auto* entry = readdir(folder)) {
        std::string_view name = entry->d_name;
        if (!name.ends_with(suffix))
            continue;
        struct stat info {};
        // A link is dated itself, not its target, and a failed stat still lists the session.
        bool readable = fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        dates[std::string(name.substr(0, name.size() - suffix.size()))] =
            readable ? FileDates::date(info.st_mtim) : Date::distantPast();
    }
    closedir(folder);
    return dates;
}

} // namespace corvanta
