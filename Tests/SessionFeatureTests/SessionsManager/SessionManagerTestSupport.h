/*
 * Holds a worker's service call at a chosen point until a test lets it go on, and builds a session
 * service over a fixture's own folders. A test waits until waiting() shows a caller inside, checks
 * the page in that state and then calls open(). Workers and the test's thread share the count and
 * the flag, so both change under one mutex.
 */
#pragma once

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "SessionFeature/Browser/BrowserPanes.h"
#include "SessionFeature/SessionsManager/SessionManagerRow.h"
#include "SessionFeature/SessionsManager/SessionManagerView.h"
#include "TestSupport/TestApplication.h"

#include <QTest>
#include <condition_variable>
#include <mutex>

namespace corvanta::testing {

// A door a service call waits at until the test opens it.
class Door {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        // Counted before the wait, so a test that reads 1 knows the call has arrived. The count
        // falls once the caller has woken.
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        // The door stays open from here on, so a later caller passes without waiting.
        changed_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// A session service over a private workspace; its calls are replaced or its terminal server given.
inline SessionService sessionService(const SessionFixture& fixture, QuoltClient quolt,
                                     std::shared_ptr<ProcessRunner> processes,
                                     std::shared_ptr<UserDefaults> defaults) {
    return SessionService(
        fixture.paths, fixture.git, quolt, GitHubClient(processes, [] { return true; }), TranscriptReader{},
        EventSpool{fixture.paths.eventsDirectory()}, fixture.store, {std::make_shared<ClaudeCodeRunner>()},
        processes, std::nullopt, FoundationModelClient{}, [](const std::string&) {}, defaults);
}

} // namespace corvanta::testing
