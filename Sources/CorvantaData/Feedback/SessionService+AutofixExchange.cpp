/*
 * Bundles copies of the service's members with callbacks into the values that autofix code works
 * with. The callbacks capture the service or the member they need by value, so they stay usable
 * after the object that built them is gone.
 */
#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

AutomationReads SessionService::automationReads() const {
    return AutomationReads{git, github, store};
}

AutofixFiles SessionService::autofixFiles() const {
    return AutofixFiles{
        paths,
        quolt,
        defaults,
        [service = *this](const std::string& path) { service.requireSandboxWorkspace(path); },
        [service = *this](const std::string& text, const std::string& name) {
            return service.writePrompt(text, name);
        },
    };
}

AutofixWaitReasons SessionService::autofixWaitReasons() const {
    return AutofixWaitReasons{git, [quolt = quolt] { return quolt.panes(); }};
}

} // namespace corvanta
