/*
 * Queues the spool's pending edit requests as lists and passes answers back to the spool. The
 * sweep thread compares each reading with the last and queues those that differ under the mutex,
 * and next() takes them from the front, so changes arrive in order. Answers go to the spool by
 * edit id and show in the stream only through a later reading.
 */
#include "CorvantaData/Sessions/Panes/ExternalEdits.h"

#include "CorvantaData/Agents/EditorShim.h"

namespace corvanta {

using namespace std::chrono_literals;

PendingEditStream::PendingEditStream(ExternalEditSpool spool, std::shared_ptr<DirectoryWake> wake,
                                     std::optional<std::chrono::milliseconds> sweepInterval)
    : spool_(std::move(spool)), wake_(std::move(wake)), interval_(sweepInterval),
      thread_([this](std::stop_token stop) { sweep(std::move(stop)); }) {}

PendingEditStream::~PendingEditStream() {
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

std::chrono::milliseconds PendingEditStream::sweepWait(std::optional<std::chrono::milliseconds> given,
                                                       bool watched, bool pending) {
    if (given)
        return *given;
    if (!watched)
        return 1s;
    // With a watch, the timed rereading is only a fallback: 2 s while requests wait, 8 s when none
    // do.
    return pending ? 2s : 8s;
}

void PendingEditStream::sweep(std::stop_token stop) {
    // Unset rather than an empty list, so the first reading differs even when nothing is pending.
    std::optional<std::vector<ExternalEdit>> previous;
    while (!stop.stop_requested()) {
        auto pending = spool_.pending();
        if (pending != previous) {
            {
                std::lock_guard lock(mutex_);
                lists_.push_back(pending);
            }
            ready_.notify_all();
            previous = pending;
        }
        auto wait = sweepWait(interval_, wake_ != nullptr, !pending.empty());
        if (wake_) {
            wake_->wait(wait, stop);
        } else {
            // This mutex guards nothing and the predicate is never true: the wait ends at the
            // timeout or at a stop request, so the destructor's join need not sit out the
            // interval.
            std::mutex sleeping;
            std::unique_lock lock(sleeping);
            std::condition_variable_any().wait_for(lock, stop, wait, [] { return false; });
        }
    }
}

std::optional<std::vector<ExternalEdit>> PendingEditStream::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A list already queued is handed out even after a stop request.
    if (!ready_.wait(lock, stop, [this] { return !lists_.empty(); }))
        return std::nullopt;
    auto list = std::move(lists_.front());
    lists_.pop_front();
    return list;
}

std::map<std::string, std::string> ExternalEdits::shellEnvironment() const {
    return EditorShim{paths, resourceDirectory + "/bin"}.environment();
}

std::unique_ptr<PendingEditStream>
ExternalEdits::pendingEdits(std::optional<std::chrono::milliseconds> sweepInterval) const {
    auto folder = paths.editsDirectory();
    return std::make_unique<PendingEditStream>(ExternalEditSpool(folder), watches->directoryChanges(folder),
                                               sweepInterval);
}

void ExternalEdits::claimEdit(const ExternalEdit& edit) const {
    spool().claim(edit.id);
}

void ExternalEdits::discardEdit(const ExternalEdit& edit) const {
    spool().remove(edit.id);
}

void ExternalEdits::finishEdit(const ExternalEdit& edit, bool saved) const {
    spool().finish(edit.id, saved);
}

} // namespace corvanta
