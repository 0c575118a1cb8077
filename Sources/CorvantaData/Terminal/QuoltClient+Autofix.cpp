/*
 * Prompts a pane's agent only after a fresh snapshot and then a process query both show it there;
 * otherwise SessionServiceError is thrown before the prompt goes out.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Terminal/QuoltClient.h"

namespace corvanta {

void QuoltClient::sendAutofix(const std::string& prompt, const std::string& sessionName,
                              const std::string& paneID) const {
    std::optional<SnapshotRow> target;
    for (auto& row : snapshotRows())
        if (row.paneID == paneID) {
            target = std::move(row);
            break;
        }
    bool ready = target && target->sessionName == sessionName && target->agent &&
                 (target->activity == AgentActivity::idle || target->activity == AgentActivity::done);
    if (!ready)
        throw SessionServiceError("The autofix target is no longer a ready, running agent");
    auto holder = foreground(paneID);
    // An unreadable process answer comes back as "not the shell" with no name, so the name must be
    // tested too.
    if (holder.shellInForeground || !holder.processName)
        throw SessionServiceError("The autofix target's running agent could not be verified");
    quolt({"agent", "prompt", paneID, prompt}, false);
}

} // namespace corvanta
