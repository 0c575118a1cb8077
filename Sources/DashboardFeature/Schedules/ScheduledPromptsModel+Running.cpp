#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Schedules/ScheduledPromptsModel.h"

#include <QPointer>

namespace corvanta {

namespace {

// What one run's attempts leave behind: the session of the last success, or the last failure.
struct RunOutcome {
    std::optional<std::string> session;
    std::optional<std::string> failure;
};

// One attempt of a run. Everything it reads is its own copy: the model may go while it waits.
QCoro::Task<> attemptLaunch(ScheduledPromptsModel::Launch launch, ScheduledPrompt prompt, Date due,
                            std::shared_ptr<RunOutcome> outcome) {
    try {
        auto starting = launch(std::move(prompt), due);
        auto session = co_await starting;
        outcome->session = std::move(session);
        outcome->failure.reset();
    } catch (...) {
        outcome->failure = errorDescription(std::current_exception());
        throw;
    }
}

} // namespace

QCoro::Task<> ScheduledPromptsModel::runDue() {
    if (runningID_)
        co_return;
    invalidateTimer();

    auto start = now();
    std::vector<std::string> due;
    for (const auto& prompt : prompts_)
        if (prompt.isEnabled && prompt.nextRun && *prompt.nextRun <= start)
            due.push_back(prompt.id);

    QPointer<ScheduledPromptsModel> self(this);
    for (const auto& id : due) {
        // Looked up again: an earlier launch was awaited, during which the prompt may have been
        // deleted, switched off or rescheduled.
        const auto* found = find(id);
        auto moment = now();
        if (!found || !found->isEnabled || !found->nextRun || *found->nextRun > moment)
            continue;
        auto prompt = *found;
        auto dueDate = *prompt.nextRun;

        // Recorded before anything starts, so a run cut off shows as interrupted and is not repeated.
        auto next = prompt.schedule.nextRun(moment);
        bool marked = persist([&](std::vector<ScheduledPrompt>& list) {
            for (auto& stored : list)
                if (stored.id == id) {
                    stored.nextRun = next;
                    stored.lastRun = moment;
                    stored.lastSession.reset();
                    stored.lastError = interruptedText;
                }
        });
        if (!marked)
            break;
        setRunningID(id);

        auto outcome = std::make_shared<RunOutcome>();
        auto attempts = errors_.attemptingTwice("Scheduled prompt \u201c" + prompt.name + "\u201d",
                                                [launch = launch, prompt, dueDate, outcome] {
                                                    return attemptLaunch(launch, prompt, dueDate, outcome);
                                                });
        co_await attempts;
        if (!self)
            co_return;

        persist([&](std::vector<ScheduledPrompt>& list) {
            for (auto& stored : list)
                if (stored.id == id) {
                    stored.lastSession = outcome->session;
                    stored.lastError = outcome->failure;
                }
        });
        setRunningID(std::nullopt);
        UtilityTabTarget::requestSidebarRefresh(*defaults_);
    }
    armTimer();
}

} // namespace corvanta
