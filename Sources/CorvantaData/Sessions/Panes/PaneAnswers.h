#pragma once

#include "CorvantaDomain/Kit/Date.h"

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
    struct Held {
        std::vector<Pane> panes;
        Date answeredAt = Date::distantPast(); // the distant past: the server never answered

        bool operator==(const Held&) const = default;
    };

    Held held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void store(std::vector<Pane> panes, Date answeredAt) {
        std::lock_guard lock(mutex_);
        held_ = Held{std::move(panes), answeredAt};
    }

private:
    mutable std::mutex mutex_;
    Held held_;
};

// How long a good answer stands in for a failed one, in seconds.
inline constexpr double lastAnswerFreshness = 120;

// Asks the server through `fetch` (none: it did not answer). A good answer is kept in `last` and
// returned; without one the kept answer serves while it is younger than `lastAnswerFreshness`, else
// there are no panes. `last` is any keeper with `held()` and `store(panes, answeredAt)`.
template <class Last, class Fetch> auto panesOrLastAnswer(Last& last, Fetch&& fetch, Date now) {
    auto fresh = fetch();
    if (fresh) {
        last.store(*fresh, now);
        return std::move(*fresh);
    }
    auto held = last.held();
    if (now.secondsSince(held.answeredAt) < lastAnswerFreshness)
        return held.panes;
    return decltype(held.panes){};
}

// The kept panes whatever their age; none before the server ever answered.
template <class Last> auto heldPanes(const Last& last) -> std::optional<decltype(last.held().panes)> {
    auto held = last.held();
    if (held.answeredAt == Date::distantPast())
        return std::nullopt;
    return held.panes;
}

} // namespace corvanta
