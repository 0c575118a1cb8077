/*
 * Keeps a bounded list of messages, oldest first, and emits a signal when the list or the read
 * mark moves. The public reports and notes all meet in one append step, after any repository and
 * branch prefix has been added. Rising ids tie the parts together: unread errors are those whose
 * id lies above the last one marked read.
 */
#include "CorvantaUI/Status/ErrorLog.h"

#include "CorvantaDomain/Kit/PerformanceLog.h"

#include <algorithm>

namespace corvanta {

namespace {

bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

// Adds just the prefixes that are absent. With "app" and "fix", both "failed" and "`fix`: failed"
// become "app: `fix`: failed". A message already starting with "app: " comes back unchanged, even
// without the branch, so applying this twice adds nothing more.
std::string errorLogPrefixed(const std::string& message, const std::string& repository,
                             const std::optional<std::string>& branch) {
    if (repository.empty() || beginsWith(message, repository + ": "))
        return message;
    if (branch && !branch->empty() && !beginsWith(message, "`" + *branch + "`: "))
        return repository + ": `" + *branch + "`: " + message;
    return repository + ": " + message;
}

ErrorLog& ErrorLog::shared() {
    // Never destroyed: reports may arrive while the application winds down.
    static auto* log = new ErrorLog();
    return *log;
}

ErrorLog::ErrorLog(QObject* parent) : QObject(parent) {}

void ErrorLog::report(const std::string& message) {
    append(message, true, std::nullopt);
}

void ErrorLog::note(const std::string& message) {
    append(message, false, std::nullopt);
}

void ErrorLog::report(const std::string& message, const std::string& repository,
                      const std::optional<std::string>& branch) {
    append(errorLogPrefixed(message, repository, branch), true, nonEmpty(repository));
}

void ErrorLog::note(const std::string& message, const std::string& repository,
                    const std::optional<std::string>& branch) {
    append(errorLogPrefixed(message, repository, branch), false, nonEmpty(repository));
}

void ErrorLog::append(const std::string& message, bool isError,
                      const std::optional<std::string>& repository) {
    PerformanceLog::recordMessage(message, isError, PerformanceLog::isEnabled());
    Entry entry;
    // Incremented before use, so the first id is 1 and a lastReadID_ of 0 means nothing has been
    // read.
    entry.id = ++nextID_;
    entry.date = Date::now();
    entry.message = message;
    entry.isError = isError;
    if (repository && beginsWith(message, *repository + ": "))
        entry.repository = repository;
    entries_.push_back(std::move(entry));
    // Drops from the front, the oldest end: at 501 entries one goes.
    if (entries_.size() > limit)
        entries_.erase(entries_.begin(),
                       entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - limit));
    emit changed();
}

// Makes no entry and emits no signal, so a failure cured by the second attempt leaves the unread
// count alone.
void ErrorLog::firstAttemptFailed(const std::string& what, const std::string& description) {
    PerformanceLog::recordMessage(what + ": " + description + " (trying once more)", true,
                                  PerformanceLog::isEnabled());
}

// Counts kept entries, so an unread error trimmed by the limit or cleared no longer counts.
int ErrorLog::unreadErrorCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.isError && entry.id > lastReadID_;
    }));
}

void ErrorLog::markRead() {
    // Returning without a signal lets a listener call this from changed() without looping.
    if (lastReadID_ == nextID_)
        return;
    lastReadID_ = nextID_;
    emit changed();
}

void ErrorLog::clear() {
    if (entries_.empty())
        return;
    // Both id counters stay as they are, so later entries still get ids above the read mark.
    entries_.clear();
    emit changed();
}

} // namespace corvanta
