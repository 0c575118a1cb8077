/*
 * Keeps the scheduled prompts in memory in step with the store and arms a timer for the earliest
 * run. Changes go through persist, which writes to the store, reloads prompts_ from it and arms
 * the timer again. When the timer fires, runDueLater queues runDue on the event loop. The setters
 * emit their signals only when a value really differs.
 */
#include "DashboardFeature/Schedules/ScheduledPromptsModel.h"

#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {

// The service call blocks on git and the terminal server: it runs on a worker. Its arguments are
// the coroutine's own copies, so nothing it reads goes away while it waits.
QCoro::Task<std::string> launchOnWorker(SessionService service, ScheduledPrompt prompt, Date due) {
    // The task is held in a local, so it lives in the coroutine's frame until the await ends.
    auto call = offMainThread([service = std::move(service), prompt = std::move(prompt), due] {
        return service.launchScheduledPrompt(prompt, due);
    });
    co_return co_await call;
}

} // namespace

// The service is captured by value, so the caller's object need not outlive the model. prompts_ is
// read from store_, which must therefore be initialised before it. No timer is armed here, even
// when the loaded prompts have runs due.
ScheduledPromptsModel::ScheduledPromptsModel(MetadataStore store, const SessionService& service,
                                             std::shared_ptr<UserDefaults> defaults, ErrorLog& errors,
                                             QObject* parent)
    : QObject(parent), launch([service](ScheduledPrompt prompt, Date due) {
          return launchOnWorker(service, std::move(prompt), due);
      }),
      store_(std::move(store)), defaults_(std::move(defaults)), errors_(errors),
      prompts_(store_.load().scheduledPrompts) {}

ScheduledPromptsModel::~ScheduledPromptsModel() = default;

// An invalidated timer may still exist, so its validity is checked as well.
std::optional<Date> ScheduledPromptsModel::timerFireDate() const {
    if (!timer_ || !timer_->isValid())
        return std::nullopt;
    return timer_->fireDate();
}

// The pointer leads into prompts_ and is good only until setPrompts replaces the list; copy the
// prompt before persisting or awaiting.
const ScheduledPrompt* ScheduledPromptsModel::find(const std::string& id) const {
    auto found = std::find_if(prompts_.begin(), prompts_.end(),
                              [&](const ScheduledPrompt& prompt) { return prompt.id == id; });
    return found == prompts_.end() ? nullptr : &*found;
}

// Adds the prompt or replaces the one with its id, which moves to the end of the list. An invalid
// prompt or a schedule without a next run is refused before anything is written.
bool ScheduledPromptsModel::save(const ScheduledPrompt& prompt) {
    if (!prompt.isValid())
        return false;
    auto next = prompt.schedule.nextRun(now());
    if (!next)
        return false;
    auto copy = prompt;
    // The run record comes from the stored prompt, as the caller's copy may be older than the last
    // run. Renaming a prompt due at 9:00 leaves it due at 9:00.
    if (const auto* stored = find(prompt.id)) {
        copy.lastRun = stored->lastRun;
        copy.lastSession = stored->lastSession;
        copy.lastError = stored->lastError;
        // Only a new schedule or switching the prompt off or on moves a pending run.
        bool unchanged = stored->schedule == copy.schedule && stored->isEnabled == copy.isEnabled;
        copy.nextRun = unchanged ? stored->nextRun : next;
    } else {
        copy.nextRun = next;
    }
    return persist([&copy](std::vector<ScheduledPrompt>& list) {
        std::erase_if(list, [&](const ScheduledPrompt& stored) { return stored.id == copy.id; });
        list.push_back(copy);
    });
}

// A failed write is reported by persist, not to the caller.
void ScheduledPromptsModel::remove(const ScheduledPrompt& prompt) {
    persist([id = prompt.id](std::vector<ScheduledPrompt>& list) {
        std::erase_if(list, [&](const ScheduledPrompt& stored) { return stored.id == id; });
    });
}

// Tries the write twice. The change may therefore run twice and must leave its captured values
// intact, as save does by copying the prompt into the list. After a second failure prompts_ is
// unchanged and the message holds both errors.
bool ScheduledPromptsModel::persist(const Change& change) {
    std::string firstDescription;
    for (int attempt = 1;; ++attempt) {
        try {
            store_.updatePersisting([&](AppMetadata& record) { change(record.scheduledPrompts); });
        } catch (...) {
            auto description = errorDescription(std::current_exception());
            if (attempt == 1) {
                firstDescription = description;
                PerformanceLog::recordMessage("Saving schedules: " + description, true,
                                              PerformanceLog::isEnabled());
                continue;
            }
            auto message =
                "Could not save scheduled prompts: " + firstDescription + "; then again: " + description;
            setError(message);
            errors_.report(message);
            return false;
        }
        setPrompts(store_.load().scheduledPrompts);
        // The error is cleared before arming, because armTimer sets no timer while one is present.
        setError(std::nullopt);
        armTimer();
        return true;
    }
}

// Queued because runDue invalidates the timer and its persist destroys it, which must not happen
// inside the timer's own callback. The application object receives the call, so the pointer is
// checked on arrival.
void ScheduledPromptsModel::runDueLater() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model = QPointer<ScheduledPromptsModel>(this)] {
            if (model)
                model->runDue();
        },
        Qt::QueuedConnection);
}

// The timer object stays until armTimer replaces it.
void ScheduledPromptsModel::invalidateTimer() {
    if (!timer_ || !timer_->isValid())
        return;
    timer_->invalidate();
    emit timerChanged();
}

// Of enabled prompts due at 9:00 and 8:30, the timer takes 8:30. Prompts that are switched off or
// have no next run are passed over.
void ScheduledPromptsModel::armTimer() {
    bool hadTimer = timer_ != nullptr;
    timer_.reset();
    std::optional<Date> earliest;
    // No timer while a pass runs (it arms at its end) or while a write failure is unresolved.
    if (!runningID_ && !error_)
        for (const auto& prompt : prompts_)
            if (prompt.isEnabled && prompt.nextRun && (!earliest || *prompt.nextRun < *earliest))
                earliest = prompt.nextRun;
    if (earliest)
        // The timer holds the model weakly: a model gone by the time it fires runs nothing.
        timer_ = std::make_unique<WallClockTimer>(
            *earliest, [this] { return now(); }, [this] { runDueLater(); });
    // Every timer is a new one: replacing one is a change.
    if (hadTimer || timer_)
        emit timerChanged();
}

// The value is stored before the signal, so listeners that read the model see the new one.
void ScheduledPromptsModel::setPrompts(std::vector<ScheduledPrompt> prompts) {
    if (prompts == prompts_)
        return;
    prompts_ = std::move(prompts);
    emit promptsChanged();
}

void ScheduledPromptsModel::setRunningID(std::optional<std::string> id) {
    if (id == runningID_)
        return;
    runningID_ = std::move(id);
    emit runningIDChanged();
}

void ScheduledPromptsModel::setError(std::optional<std::string> error) {
    if (error == error_)
        return;
    error_ = std::move(error);
    emit errorChanged();
}

} // namespace corvanta
