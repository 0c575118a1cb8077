/*
 * Turns session overviews and browser pages into the entries that rows draw, and decides which
 * killed marks outlast a reload. It works on plain values and touches no widget.
 */
#include "CorvantaDomain/Kit/PathNames.h"
#include "SessionFeature/SessionsManager/SessionManagerView.h"

#include <fmt/format.h>

namespace corvanta {

// Rounds the CPU share to a whole number: 12.6 and 340 give "13% · 340 MB".
std::string SessionManagerView::usageText(double cpuPercent, std::int64_t memoryMegabytes) {
    return fmt::format("{:.0f}% \u00b7 {} MB", cpuPercent, memoryMegabytes);
}

std::string SessionManagerView::location(const std::string& directory) {
    auto components = pathNames(directory);
    std::string text;
    // Keeps the last three names: for home, dev, src and app it starts at 1 and gives
    // "dev/src/app". The size test stops the unsigned subtraction from wrapping on shorter paths.
    auto first = components.size() > 3 ? components.size() - 3 : 0;
    for (auto index = first; index < components.size(); ++index)
        text += (text.empty() ? "" : "/") + components[index];
    return text;
}

SessionManagerView::Entry SessionManagerView::sessionEntry(const SessionOverview& session) {
    return Entry{
        "cpu",           "Agent session",          session.name,
        session.version, session.workingDirectory, usageText(session.cpuPercent, session.memoryMegabytes)};
}

SessionManagerView::Entry SessionManagerView::browserEntry(const BrowserPane& page, const Usage& usage) {
    // Stays empty when the page has no process or its process was not measured, so the row shows
    // no usage.
    std::string measured;
    if (page.processIdentifier) {
        auto found = usage.find(*page.processIdentifier);
        if (found != usage.end())
            measured = usageText(found->second.first, found->second.second);
    }
    return Entry{
        "safari",     "Browser page",    page.address.empty() ? std::string("Blank page") : page.address,
        std::nullopt, page.worktreePath, measured};
}

SessionManagerView::Killed SessionManagerView::keptKilled(const Killed& killed,
                                                          const std::vector<SessionOverview>& sessions,
                                                          int reloadStarted) {
    Killed kept;
    for (const auto& [name, finishedAt] : killed) {
        bool listed = false;
        for (const auto& session : sessions)
            listed = listed || session.name == name;
        // A listing begun before the kill finished may still name the session, so its mark stays.
        // With a kill finished at count 3, reload 3 keeps the mark, while reload 4 drops it even
        // if the name is listed, since that session is then really there.
        if (listed && reloadStarted <= finishedAt)
            kept.emplace(name, finishedAt);
    }
    return kept;
}

} // namespace corvanta
