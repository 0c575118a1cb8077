#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaData/State/MetadataStore.h"
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"
#include "DashboardFeature/Schedules/WallClockTimer.h"

#include <QCoroTask>
#endif
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class ErrorLog;

// The scheduler: keeps the user's scheduled prompts in the state document, starts an agent session
// for each prompt whose next run has come, records each run's outcome on its prompt, and keeps one
// wall-clock timer armed for the earliest next run. One instance per process, on the main thread.
// Setters compare: assigning a field its current value signals nothing.
class ScheduledPromptsModel : public QObject {
    Q_OBJECT
public:
    // Starts the agent session of one run (the prompt and its due date); answers the session name.
    using Launch = std::function<QCoro::Task<std::string>(ScheduledPrompt, Date)>;

    // What a run that never got to record its outcome shows on its prompt.
    static constexpr const char* interruptedText = "Launch interrupted before its result was recorded.";

    // Loads the stored prompts; arms no timer. `defaults` takes the sidebar's refresh requests.
    ScheduledPromptsModel(MetadataStore store, const SessionService& service,
                          std::shared_ptr<UserDefaults> defaults, ErrorLog& errors,
                          QObject* parent = nullptr);
    ~ScheduledPromptsModel() override;

    const std::vector<ScheduledPrompt>& prompts() const { return prompts_; }
    // The prompt whose launch is under way.
    const std::optional<std::string>& runningID() const { return runningID_; }
    // The message of the last failed write, until a write succeeds.
    const std::optional<std::string>& error() const { return error_; }
    // The moment of the armed timer; none while no timer waits.
    std::optional<Date> timerFireDate() const;
    const MetadataStore& store() const { return store_; }

    // Validates the prompt, computes its next run and stores it last in the list, keeping the stored
    // copy's run bookkeeping (and its pending run when neither schedule nor switch changed). False,
    // with nothing written, for an invalid prompt or one without a next run; false after a failed write.
    bool save(const ScheduledPrompt& prompt);
    // Removes every stored prompt with the prompt's id.
    void remove(const ScheduledPrompt& prompt);
    // Runs every due enabled prompt, one after the other in stored order, then arms the timer again.
    // Returns at once while a pass is under way.
    QCoro::Task<> runDue();
    // `runDue()` as a new task on a later turn of the main thread's event loop, while the model lives.
    void runDueLater();

    // The model's clock and launcher; tests replace them.
    std::function<Date()> now = [] { return Date::now(); };
    Launch launch;

signals:
    void promptsChanged();
    void runningIDChanged();
    void errorChanged();
    void timerChanged();

private:
    using Change = std::function<void(std::vector<ScheduledPrompt>&)>;

    // Applies the change to the stored list, trying once more after a failure.
    bool persist(const Change& change);
    // Replaces the timer by one for the earliest next run of an enabled prompt.
    void armTimer();
    void invalidateTimer();
    const ScheduledPrompt* find(const std::string& id) const;

    void setPrompts(std::vector<ScheduledPrompt> prompts);
    void setRunningID(std::optional<std::string> id);
    void setError(std::optional<std::string> error);

    MetadataStore store_;
    std::shared_ptr<UserDefaults> defaults_;
    ErrorLog& errors_;
    std::vector<ScheduledPrompt> prompts_;
    std::optional<std::string> runningID_;
    std::optional<std::string> error_;
    std::unique_ptr<WallClockTimer> timer_;
};

} // namespace corvanta
