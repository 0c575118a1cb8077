#include "CorvantaUI/Foundation/DesktopEntry.h"
#include "CorvantaUI/Foundation/LinkOpener.h"

namespace corvanta {

void LinkOpener::openWith(const std::string& browser, const std::string& link) {
    if (!browser.ends_with(".desktop")) {
        desktop_.startDetached(browser, {link});
        return;
    }
    // The entry's own command, split without a shell: the link is one word whatever it holds.
    auto entry = DesktopEntry::read(browser, {});
    if (!entry) {
        log_.report("The link browser " + browser + " could not be read, so the link was not opened.");
        return;
    }
    auto words = DesktopEntry::commandLine(entry->exec, link);
    if (!words) {
        log_.report("The link browser " + browser +
                    " has a malformed Exec line, so the link was not opened.");
        return;
    }
    std::string program = words->front();
    words->erase(words->begin());
    desktop_.startDetached(program, *words);
}

} // namespace corvanta
