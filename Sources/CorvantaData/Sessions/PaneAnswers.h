#pragma once

#include "CorvantaDomain/Kit/Date.h"

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// The last pane list the terminal server gave and when, so that a reading can go on with a recent
// answer while the server does not answer. The lock is held for one read or replacement, never
// while the server is asked.
template <class Pane> class PaneAnswers {
public:
    // How long a good answer stands in for a failed one.
    static constexpr double freshness = 120;

    // Asks the server (none: it did not answer). A good answer is kept and returned; without one
    // the kept answer serves while it is younger than `freshness`, else there are no panes.
    std::vector<Pane> panesOrLastAnswer(
        const std::function<std::optional<std::vector<Pane>>()>& fetch,
        const std::function<Date()>& now = [] { return Date::now(); }) {
        auto fresh = fetch();
        std::lock_guard lock(mutex_);
        if (fresh) {
            panes_ = *fresh;
            answeredAt_ = now();
            return std::move(*fresh);
        }
        if (now().secondsSince(answeredAt_) < freshness)
            return panes_;
        return {};
    }

    // The kept panes whatever their age; none before the server ever answered.
    std::optional<std::vector<Pane>> held() const {
        std::lock_guard lock(mutex_);
        if (answeredAt_ == Date::distantPast())
            return std::nullopt;
        return panes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Pane> panes_;
    Date answeredAt_ = Date::distantPast();
};

} // namespace corvanta
