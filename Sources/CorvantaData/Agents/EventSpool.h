#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <map>
#include <string>

namespace corvanta {

// The folder of hook event files, one "<session>.jsonl" per session, appended to by the hook script.
struct EventSpool {
    std::string directory;

    // Each session's time of its latest hook event: the modification date of its event file (the
    // distant past when that cannot be read). Other entries are ignored; an unreadable folder gives
    // nothing. The lines inside are not read.
    std::map<std::string, Date> activity() const;
};

} // namespace corvanta
