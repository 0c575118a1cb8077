#pragma once

#include <string>

namespace corvanta {

class ErrorLog;
class UserDefaults;

// Says once, in the Messages tab, where the typing kept in copies lies: at a start, the copies made
// since the last one told of (when a window went with a waiting edit's typing, when a file could not
// be saved) are counted and their folder named. The copies' names begin with the time they were made,
// so the newest one told of is remembered in the settings.
struct KeptCopiesNotice {
    static constexpr const char* newestToldKey = "keptCopiesNewestTold";

    // "Your unsaved typing was kept in 2 copies in <folder>; the newest is <name>." None when the
    // folder holds no copy newer than the newest told of.
    static void sayOnce(const std::string& folder, UserDefaults& defaults, ErrorLog& log);
};

} // namespace corvanta
