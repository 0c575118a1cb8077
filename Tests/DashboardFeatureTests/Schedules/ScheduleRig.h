#pragma once

// A scheduler over a temporary state document: its clock moved by hand and its launches answered by
// a script, each launch seeing the stored prompts as they were when it began.

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeature/Schedules/ScheduledPromptsModel.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <deque>
#include <stdexcept>
#include <variant>

namespace corvanta::testing {

// The answer of one launch: a session name, or a failure with this description.
struct Answer {
    std::string session;
    std::string failure; // not empty: the launch throws it

    static Answer ok(std::string session) { return {std::move(session), ""}; }
    static Answer fails(std::string failure) { return {"", std::move(failure)}; }
};

// One launch as the scheduler made it.
struct LaunchCall {
    std::string name; // the prompt's
    Date due;
    // The prompt as stored on disk when the launch began.
    std::optional<ScheduledPrompt> stored;
};

struct ScheduleRig {
    DashboardRig rig;
    MetadataStore& store = rig.store;
    ErrorLog& errors = rig.errors;
    Date clock = Date::fromUtc(2026, 12, 14, 10);
    std::deque<Answer> answers; // runs out: every further launch succeeds with "session-N"
    std::vector<LaunchCall> calls;
    // While set, a launch waits until the test releases it.
    bool holding = false;
    std::vector<std::shared_ptr<QPromise<void>>> held;
    std::unique_ptr<ScheduledPromptsModel> model;

    ScheduleRig() { makeModel(); }

    void makeModel() {
        model = std::make_unique<ScheduledPromptsModel>(store, rig.service(), rig.defaults, errors);
        model->now = [this] { return clock; };
        model->launch = [this](ScheduledPrompt prompt, Date due) { return answer(std::move(prompt), due); };
    }

    QCoro::Task<std::string> answer(ScheduledPrompt prompt, Date due) {
        calls.push_back({prompt.name, due, storedPrompt(prompt.id)});
        if (holding) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            held.push_back(gate);
            auto opened = gate->future();
            co_await opened;
        }
        Answer next = Answer::ok("session-" + std::to_string(calls.size()));
        if (!answers.empty()) {
            next = answers.front();
            answers.pop_front();
        }
        if (!next.failure.empty())
            throw std::runtime_error(next.failure);
        co_return next.session;
    }
    void release() {
        for (auto& gate : held)
            gate->finish();
        held.clear();
    }

    // A valid daily prompt at the given UTC time, due at `nextRun` when one is given, stored directly.
    ScheduledPrompt prompt(const std::string& name, std::optional<Date> nextRun = std::nullopt,
                           int hour = 9) const {
        ScheduledPrompt made(rig.sandbox / "repo");
        made.name = name;
        made.prompt = "Do the " + name;
        made.schedule.hour = hour;
        made.schedule.timeZoneIdentifier = "UTC";
        made.nextRun = nextRun;
        return made;
    }
    // Writes prompts straight into the document, as a previous run of the application left them.
    void storeDirectly(const std::vector<ScheduledPrompt>& prompts) {
        store.updatePersisting([&](AppMetadata& record) { record.scheduledPrompts = prompts; });
        makeModel();
    }
    std::optional<ScheduledPrompt> storedPrompt(const std::string& id) const {
        for (const auto& stored : store.loadFromDisk().scheduledPrompts)
            if (stored.id == id)
                return stored;
        return std::nullopt;
    }
    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        for (const auto& stored : store.loadFromDisk().scheduledPrompts)
            names.push_back(stored.name);
        return names;
    }
    std::int64_t refreshRequests() const {
        return rig.defaults->integer(UtilityTabTarget::dashboardRefreshKey);
    }
    // Puts a folder where the document goes, so every write fails, even for root.
    void blockWrites() {
        std::filesystem::remove(store.file);
        std::filesystem::create_directories(store.file + "/blocker");
    }
    void unblockWrites() { std::filesystem::remove_all(store.file); }
};

} // namespace corvanta::testing
