/*
 * Checks ErrorLog as a bounded list of errors and notes, with an unread count, a change signal and
 * wording that puts the repository and branch in front of a message. The last test runs an
 * asynchronous operation through the log's retry helper and compares two outputs: the entries a
 * user sees and the lines written to the performance log.
 */
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUITests/Support/PerformanceLogCapture.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvanta;
using corvanta::testing::application;
using corvanta::testing::await;

namespace {

std::vector<std::int64_t> ids(const ErrorLog& log) {
    std::vector<std::int64_t> result;
    for (const auto& entry : log.entries())
        result.push_back(entry.id);
    return result;
}

} // namespace

TEST(ErrorLog, KeepsTheNewest500AndCountsIdsOnAcrossClear) {
    ErrorLog log;
    // With 600 reports and room for 500, the oldest 100 are dropped, which leaves ids 101 to 600.
    for (int n = 1; n <= 600; ++n)
        log.report("failure " + std::to_string(n));
    auto kept = ids(log);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front(), 101);
    EXPECT_EQ(kept.back(), 600);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_EQ(log.entries().front().message, "failure 101");
    // Errors that were dropped leave the unread count too, so it is 500 and not 600.
    EXPECT_EQ(log.unreadErrorCount(), 500);

    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.unreadErrorCount(), 0);
    // Clearing does not restart the ids, so an id is not used again for a different entry: the
    // next one is 601.
    log.note("after");
    EXPECT_EQ(ids(log), std::vector<std::int64_t>{601});
}

TEST(ErrorLog, CountsUnreadErrorsButNeverNotes) {
    ErrorLog log;
    log.report("a");
    log.report("b");
    log.note("c");
    EXPECT_EQ(log.unreadErrorCount(), 2);
    log.markRead();
    EXPECT_EQ(log.unreadErrorCount(), 0);
    log.note("d");
    EXPECT_EQ(log.unreadErrorCount(), 0);
    log.report("e");
    EXPECT_EQ(log.unreadErrorCount(), 1);
}

TEST(ErrorLog, SignalsOnlyRealChanges) {
    ErrorLog log;
    int changes = 0;
    QObject::connect(&log, &ErrorLog::changed, [&] { ++changes; });
    log.markRead(); // nothing to read yet
    log.clear();    // nothing to clear
    EXPECT_EQ(changes, 0);
    log.report("x");
    log.markRead();
    log.markRead();
    // The report and the first markRead() make the two changes; the second markRead() finds
    // nothing unread and stays silent.
    EXPECT_EQ(changes, 2);
}

TEST(ErrorLog, WordsMessagesAboutARepositoryAndBranch) {
    struct Case {
        std::string message;
        std::string repository;
        std::optional<std::string> branch;
        std::string stored;
        std::optional<std::string> keptRepository;
    };
    // A prefix is added only where the message lacks it: "app: m" stays as it is, even without the
    // branch, while "`fix`: m" gains only "app: ". An empty branch counts as none. An empty
    // repository is stored as no repository and drops the branch as well, so "m" with "fix" stays
    // "m".
    const std::vector<Case> cases{
        {"m", "app", "fix", "app: `fix`: m", "app"},        {"app: m", "app", "fix", "app: m", "app"},
        {"`fix`: m", "app", "fix", "app: `fix`: m", "app"}, {"m", "app", "", "app: m", "app"},
        {"m", "app", std::nullopt, "app: m", "app"},        {"m", "", "fix", "m", std::nullopt},
        {": m", "", std::nullopt, ": m", std::nullopt},
    };
    for (const auto& test : cases) {
        ErrorLog log;
        log.report(test.message, test.repository, test.branch);
        ASSERT_EQ(log.entries().size(), 1u);
        const auto& entry = log.entries().back();
        EXPECT_EQ(entry.message, test.stored) << test.message;
        EXPECT_EQ(entry.repository, test.keptRepository) << test.message;
        EXPECT_TRUE(entry.isError);
    }
    ErrorLog log;
    log.note("m", "app", "fix");
    EXPECT_FALSE(log.entries().back().isError);
    EXPECT_EQ(log.entries().back().message, "app: `fix`: m");
}

TEST(ErrorLog, APlainReportKeepsNoRepository) {
    ErrorLog log;
    // The "app: " in the text is not read back as a repository; only the separate argument sets
    // one.
    log.report("app: failed");
    EXPECT_EQ(log.entries().back().repository, std::nullopt);
}

TEST(ErrorLog, AttemptingTwiceRetriesOnceAndLogsBothFailuresAsOneEntry) {
    application();
    corvanta::testing::PerformanceLogCapture performance;
    struct Case {
        std::vector<bool> failures; // per attempt
        bool answer;
        int attempts;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases{
        {{false}, true, 1, {}},
        {{true, false}, true, 2, {}},
        {{true, true}, false, 2, {"Fetch: first broke; then again: second broke"}},
    };
    for (const auto& test : cases) {
        ErrorLog log;
        int attempts = 0;
        // The coroutine reaches its captures through the lambda object, a temporary that lives
        // until this full statement ends, so the waiting has to happen inside the same statement.
        bool answer = await(log.attemptingTwice("Fetch", [&]() -> QCoro::Task<> {
            // The index is taken before the work leaves the main thread, so each attempt looks up
            // its own planned outcome.
            int attempt = attempts++;
            // The operation may leave the main thread and fail there.
            auto call = offMainThread([&] {
                if (test.failures.at(attempt))
                    throw std::runtime_error(attempt == 0 ? "first broke" : "second broke");
            });
            co_await call;
        }));
        EXPECT_EQ(answer, test.answer);
        EXPECT_EQ(attempts, test.attempts);
        std::vector<std::string> messages;
        for (const auto& entry : log.entries()) {
            messages.push_back(entry.message);
            EXPECT_TRUE(entry.isError);
            EXPECT_EQ(entry.repository, std::nullopt);
        }
        EXPECT_EQ(messages, test.entries);
    }
    // The capture spans all three cases. A first failure is written here even when the retry
    // succeeds and the error log stays empty.
    auto lines = performance.messages();
    EXPECT_NE(lines.find("\terror\tFetch: first broke (trying once more)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\terror\tFetch: first broke; then again: second broke"), std::string::npos)
        << lines;
}
