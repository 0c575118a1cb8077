/*
 * Sorts failures by searching their lower-cased message for fixed phrases, so a marker containing
 * a capital would never match.
 */
#include "CorvantaData/GitHub/GitHubOutage.h"

#include "CorvantaDomain/Kit/Unicode.h"

#include <string>

namespace corvanta::GitHubOutage {

bool isLikely(std::string_view text) {
    std::string lowered = unicode::lowercased(text);
    for (auto marker : markers) {
        if (lowered.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

bool isLikely(const std::exception& error) {
    return isLikely(std::string_view(error.what()));
}

// The phrase is also one of the markers, so an error that is offline here is also a likely outage.
bool isOffline(const std::exception& error) {
    return unicode::lowercased(error.what()).find("no route to the network") != std::string::npos;
}

} // namespace corvanta::GitHubOutage
