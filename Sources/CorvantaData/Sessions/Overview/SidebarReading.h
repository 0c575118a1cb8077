#pragma once

#include "CorvantaData/Sessions/Panes/SessionPane.h"
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDomain/Kit/Date.h"

#include <map>
#include <string>
#include <vector>

namespace corvanta {

// What one reading pass of the sidebar knows besides git, handed to every row.
struct SidebarReading {
    std::vector<SessionPane> panes;       // in the server's order
    std::map<std::string, Date> activity; // session name -> its latest hook event
    AppMetadata metadata;                 // the state record as the pass began
};

} // namespace corvanta
