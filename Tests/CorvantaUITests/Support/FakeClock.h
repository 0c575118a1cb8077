#pragma once

#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaUI/Kit/Deadline.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace corvanta::testing {

// A clock moved by hand. Deadlines whose moment `advance` passes are due; `deliver` runs them, as the
// main thread's event loop would, so a test can act between a deadline passing and its call arriving.
class FakeClock {
public:
    Date now = Date::fromSeconds(1'700'000'000);

    Date current() const { return now; }

    DeadlineScheduler scheduler() {
        return [this](double seconds, std::function<void()> fire) -> std::unique_ptr<Deadline> {
            auto entry = std::make_shared<Entry>(Entry{now.adding(seconds), std::move(fire)});
            entries_.push_back(entry);
            return std::make_unique<Handle>(entry);
        };
    }

    // Moves the clock on; deadlines reached become due.
    void advance(double seconds) {
        now = now.adding(seconds);
        for (auto& entry : entries_)
            if (!entry->cancelled && entry->at <= now)
                entry->passed = true;
    }

    // Runs the due deadlines' calls, in the order of their moments.
    void deliver() {
        std::vector<std::shared_ptr<Entry>> due;
        for (auto& entry : entries_)
            if (entry->passed && !entry->delivered)
                due.push_back(entry);
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->at < b->at; });
        for (auto& entry : due) {
            entry->delivered = true;
            entry->fire();
        }
    }

    void advanceAndDeliver(double seconds) {
        advance(seconds);
        deliver();
    }

    int pending() const {
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) {
            return !entry->cancelled && !entry->delivered;
        }));
    }

private:
    struct Entry {
        Date at;
        std::function<void()> fire;
        bool passed = false;
        bool cancelled = false;
        bool delivered = false;
    };
    class Handle : public Deadline {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override { cancel(); }
        void cancel() override {
            if (!entry_->passed)
                entry_->cancelled = true;
        }

    private:
        std::shared_ptr<Entry> entry_;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace corvanta::testing
