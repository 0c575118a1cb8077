/*
 * Gates a step on the driver's wait reason: none lets it go on, while any reason is stored for
 * display and stops the step for this call.
 */
#include "CorvantaData/Autofix/AutofixContext.h"

namespace corvanta {

bool ready(const AutofixDriver::Target& target, const std::string& head, const AutofixContext& context) {
    auto reason = context.driver.waitReason(target, head);
    if (!reason)
        return true;
    context.store.update([&](AppMetadata& metadata) {
        auto found = metadata.pullRequestAutomation.find(context.key);
        if (found != metadata.pullRequestAutomation.end())
            found->second.pending = *reason;
    });
    return false;
}

} // namespace corvanta
