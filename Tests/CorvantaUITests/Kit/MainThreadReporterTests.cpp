/*
 * Checks that a reporter hands its lines to the handler on the application's thread. Lines from a
 * worker arrive in order while the main thread runs its event loop; on the main thread the handler
 * has run by the time the call returns.
 */
#include "CorvantaUI/Kit/MainThreadReporter.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;

using corvanta::testing::application;

TEST(MainThreadReporter, RunsLinesFromAWorkerOnTheMainThreadInOrder) {
    auto& app = application();
    std::vector<std::string> lines;
    std::vector<bool> onMain;
    auto reporter = mainThreadReporter([&](const std::string& line) {
        lines.push_back(line);
        onMain.push_back(QThread::currentThread() == app.thread());
    });
    bool finished = false;
    std::thread worker([&] {
        reporter("Creating worktree");
        reporter("Starting agent");
        QMetaObject::invokeMethod(
            &app, [&] { finished = true; }, Qt::QueuedConnection);
    });
    // Events are processed before join(), since a reporter that waits for the main thread would
    // otherwise never let the worker finish.
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    EXPECT_EQ(lines, (std::vector<std::string>{"Creating worktree", "Starting agent"}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST(MainThreadReporter, OnTheMainThreadRunsAtOnceWithoutWaitingOnItself) {
    application();
    std::vector<std::string> lines;
    mainThreadReporter([&](const std::string& line) { lines.push_back(line); })("now");
    EXPECT_EQ(lines, std::vector<std::string>{"now"});
}
