/*
 * Keeps the process-wide list of browser panes, where a new record replaces the one with the same
 * worktree path. Changes are made on a copy, which is stored and signalled only if it differs.
 */
#include "SessionFeature/Browser/BrowserPanes.h"

#include <algorithm>
#include <limits>

namespace corvanta {

BrowserPanes& BrowserPanes::shared() {
    // Never destroyed: it lives to the end of the process, past the application object.
    static auto* registry = new BrowserPanes;
    return *registry;
}

void BrowserPanes::record(const BrowserPane& pane) {
    auto list = all_;
    auto found = std::find_if(list.begin(), list.end(), [&](const BrowserPane& each) {
        return each.worktreePath == pane.worktreePath;
    });
    if (found != list.end())
        *found = pane;
    else
        list.push_back(pane);
    assign(std::move(list));
}

void BrowserPanes::remove(const std::string& worktreePath) {
    auto list = all_;
    std::erase_if(list, [&](const BrowserPane& each) { return each.worktreePath == worktreePath; });
    assign(std::move(list));
}

void BrowserPanes::assign(std::vector<BrowserPane> list) {
    if (list == all_)
        return;
    // Stored before the signal, so a directly connected slot reads the new list.
    all_ = std::move(list);
    emit changed();
}

std::optional<std::int32_t> BrowserPanes::processIdentifier(qint64 value) {
    // Zero, negatives and values above 2147483647 give none, so the cast cannot alter the number.
    if (value <= 0 || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace corvanta
