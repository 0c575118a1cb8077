#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare>, which the date type needs
#include "CorvantaDomain/Kit/Date.h"
#endif
#include "CorvantaUI/Status/ErrorDescription.h"

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The application's log of user-visible failures and notes, shown in the errors tab. Main thread
// only. Every line also goes to the performance log's message file when that log is on.
class ErrorLog : public QObject {
    Q_OBJECT
public:
    struct Entry {
        std::int64_t id = 0; // 1 for the first entry ever made; never reused
        Date date;
        std::string message;
        bool isError = true;
        // The caller's repository, kept only when the message begins with it and ": ".
        std::optional<std::string> repository;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t limit = 500;

    // The one log of the application, made on first use.
    static ErrorLog& shared();

    explicit ErrorLog(QObject* parent = nullptr);

    void report(const std::string& message);
    void note(const std::string& message);
    // The message worded about a repository and, when given, a branch: "app: `fix`: message".
    void report(const std::string& message, const std::string& repository,
                const std::optional<std::string>& branch);
    void note(const std::string& message, const std::string& repository,
              const std::optional<std::string>& branch);

    // Runs `operation` (a callable answering a QCoro::Task<>), and once more at once when it throws;
    // answers whether one attempt succeeded. Two failures make one error entry; the operation's
    // errors never reach the caller.
    template <class Operation> QCoro::Task<bool> attemptingTwice(std::string what, Operation operation) {
        // Each attempt's task is named: g++ 12 may destroy a temporary of a co_await expression twice.
        std::exception_ptr first;
        try {
            auto attempt = operation();
            co_await attempt;
            co_return true;
        } catch (...) {
            first = std::current_exception();
        }
        auto firstDescription = errorDescription(first);
        firstAttemptFailed(what, firstDescription);
        try {
            auto attempt = operation();
            co_await attempt;
            co_return true;
        } catch (...) {
            report(what + ": " + firstDescription +
                   "; then again: " + errorDescription(std::current_exception()));
        }
        co_return false;
    }

    const std::vector<Entry>& entries() const { return entries_; }
    int unreadErrorCount() const;
    void markRead();
    void clear();

signals:
    void changed();

private:
    void append(const std::string& message, bool isError, const std::optional<std::string>& repository);
    void firstAttemptFailed(const std::string& what, const std::string& description);

    std::vector<Entry> entries_;
    std::int64_t nextID_ = 0;
    std::int64_t lastReadID_ = 0;
};

// The stored wording of a message about a repository and branch.
std::string errorLogPrefixed(const std::string& message, const std::string& repository,
                             const std::optional<std::string>& branch);

} // namespace corvanta
