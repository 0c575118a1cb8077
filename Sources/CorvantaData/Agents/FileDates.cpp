/*
 * Reads file times without following links and converts them to Date, joining seconds and
 * nanoseconds in one floating-point number: 5 s and 250000000 ns become 5.25.
 */
#include "CorvantaData/Agents/FileDates.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvanta::FileDates {

Date date(const timespec& time) {
    return Date::fromSeconds(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

std::optional<Date> modificationDate(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return date(info.st_mtim);
}

std::optional<Date> creationDate(const std::string& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    auto time = [](const statx_timestamp& stamp) {
        return timespec{static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
    };
    // statx reports in stx_mask which fields it filled, so the bit has to be tested before the
    // birth time is used.
    if (info.stx_mask & STATX_BTIME)
        return date(time(info.stx_btime));
    if (info.stx_mask & STATX_MTIME)
        return date(time(info.stx_mtime));
    return std::nullopt;
}

} // namespace corvanta::FileDates
