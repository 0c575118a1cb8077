/*
 * Starts a real CorvantaApp in the environment of an AppRig and checks what the start leaves
 * behind: settings, stored state, shared dependencies, logs and windows. Each test makes the rig
 * first, writes any files the start should find, and only then constructs the app, since the
 * construction is what acts on them. Checks go through app.dependencies() or the windows, and some
 * read the files again from disk. Reports from worker threads are awaited with processEventsUntil,
 * so that the main thread can take them in. Each test also waits for hookInstallation() before the
 * app, and then the rig, are destroyed.
 */
#include "AppTests/Support/AppRig.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaData/State/AppMetadata.h"
#include "CorvantaDomain/Json/Json.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

TEST(CorvantaApp, TheSixTextSubstitutionKeysReadFalseAfterEveryStart) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> prepare;
    };
    // The extra "keep" entry is not one of the reset keys. It is read back at the end to show that
    // the reset leaves the rest of the file alone.
    auto allTrue = [](const std::string& file) {
        auto document = Json::object();
        for (const char* key : CorvantaApp::textSubstitutionKeys)
            document[key] = true;
        document["keep"] = "me";
        writeFile(file, document.dump());
    };
    // The garbled text stops inside a key and does not parse, while the list parses but is no
    // object. A FIFO without a writer blocks a plain open for reading, so a start that simply
    // opened the path would hang here.
    const Case cases[] = {
        {"no settings file", [](const std::string&) {}},
        {"the keys stored true", allTrue},
        {"a garbled file", [](const std::string& file) { writeFile(file, "{\"NSAutomatic"); }},
        {"a JSON list", [](const std::string& file) { writeFile(file, "[true, true]"); }},
        {"a FIFO at the path", [](const std::string& file) { mkfifo(file.c_str(), 0600); }},
        {"a folder at the path", [](const std::string& file) { std::filesystem::create_directories(file); }},
    };
    for (const auto& example : cases) {
        AppRig rig;
        example.prepare(rig.environment.defaultsFile);
        // The case is recognised by its name, so this text and the one in the table must change
        // together, or the "keep" check no longer runs.
        bool wasTrue = std::string(example.name) == "the keys stored true";
        {
            // The app has a scope of its own, so that it is gone before the file is read again
            // below.
            CorvantaApp app(rig.environment);
            for (const char* key : CorvantaApp::textSubstitutionKeys) {
                // Asked as well, so that the false below cannot come from a missing key.
                EXPECT_TRUE(app.dependencies().defaults->contains(key)) << example.name << ": " << key;
                EXPECT_FALSE(app.dependencies().defaults->boolean(key)) << example.name << ": " << key;
            }
            app.dependencies().hookInstallation().waitForFinished();
        }
        // Persisted where the file can be written, and nothing else of it lost.
        if (std::filesystem::is_regular_file(rig.environment.defaultsFile)) {
            // A second reader sees what reached the disk, not what the app held in memory. A FIFO
            // or folder still at the path is skipped, as it is no regular file.
            FileUserDefaults reread(rig.environment.defaultsFile);
            for (const char* key : CorvantaApp::textSubstitutionKeys) {
                EXPECT_TRUE(reread.contains(key)) << example.name << ": " << key;
                EXPECT_FALSE(reread.boolean(key)) << example.name << ": " << key;
            }
            if (wasTrue) {
                EXPECT_EQ(reread.string("keep"), "me");
            }
        }
    }
}

TEST(CorvantaApp, EveryWindowSharesThePublishedDependencies) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    // Addresses are compared, not values: an equal copy would split the state between the windows.
    EXPECT_EQ(AppDependencies::shared(), &app.dependencies());
    EXPECT_EQ(&app.mainWindow().rootView().dependencies(), &app.dependencies());
    EXPECT_EQ(&app.mainWindow(), &app.mainWindow()) << "one main window";
    // The dashboard, the terminal-server client and the session service narrate into one progress.
    EXPECT_EQ(app.dependencies().dashboard->launchProgress(), app.dependencies().launchProgress);
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(CorvantaApp, ABackgroundBackupFailureReachesTheErrorLog) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    auto& log = app.dependencies().errorLog;
    // Entries left from the start would end the wait below at once, before the reported one
    // arrives.
    log.clear();
    const std::string message = "The conversation of app: `topic` is too large to back up.";
    // Backups report from a worker thread; the entry appears on the main thread.
    QtConcurrent::run([report = app.dependencies().service.reportError, message] {
        report(message);
    }).waitForFinished();
    // The worker has finished by now, but its entry is still to be taken in by this thread's event
    // loop, so a direct check could come too early.
    ASSERT_TRUE(processEventsUntil([&] { return !log.entries().empty(); }));
    EXPECT_EQ(log.entries().back().message, message);
    EXPECT_TRUE(log.entries().back().isError);
    log.clear();
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(CorvantaApp, AFeedbackLoopLeftRunningReadsAsNotRunningBeforeTheFirstRefresh) {
    AppRig rig;
    PullRequestAutomation running("/r", 5, "https://github.com/acme/rocket/pull/5");
    // Switched on, two rounds begun and a step pending: each of these must be gone after the
    // start.
    running.isAutomatic = true;
    running.roundsStarted = 2;
    running.pending = "Fixing";
    AppMetadata previous;
    previous.pullRequestAutomation = {{"a", running}};
    writeFile(rig.environment.paths.metadataFile, json::dump(toJson(previous)));

    CorvantaApp app(rig.environment);
    // Nothing has been refreshed yet, so the reset found below was done by the construction
    // itself.
    EXPECT_FALSE(app.dependencies().dashboard->hasLoaded());
    // at() throws when the entry is missing, so the record has to survive with its fields reset,
    // not be dropped.
    auto reset = app.dependencies().store.loadFromDisk().pullRequestAutomation.at("a");
    EXPECT_FALSE(reset.isAutomatic);
    EXPECT_EQ(reset.roundsStarted, 0);
    EXPECT_EQ(reset.pending, "");
    // The file and the store's own answer must agree; with one of them left as it was, the loop
    // would still look running to some readers.
    EXPECT_EQ(app.dependencies().store.load().pullRequestAutomation.at("a"), reset);
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(CorvantaApp, AGarbledStateDocumentStartsEmpty) {
    AppRig rig;
    writeFile(rig.environment.paths.metadataFile, "{\"pullRequestAutomation\": [1,");
    CorvantaApp app(rig.environment);
    EXPECT_EQ(app.dependencies().store.load(), AppMetadata{});
    app.mainWindow().show();
    EXPECT_TRUE(app.mainWindow().isVisible());
    app.mainWindow().close();
    // Closing does not wait for work the window has begun. The counter has to reach zero before
    // the window is destroyed.
    ASSERT_TRUE(processEventsUntil([&] { return *app.mainWindow().rootView().runningTasks() == 0; }));
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(CorvantaApp, AFailingHookInstallationStillOpensTheWindowWithoutAnError) {
    AppRig rig;
    // The shared workspace cannot be made: a file stands where it should be.
    std::filesystem::create_directories(
        std::filesystem::path(rig.environment.paths.sharedWorkspace).parent_path());
    writeFile(rig.environment.paths.sharedWorkspace, "not a folder");
    // The shared log outlives a single test, so it may hold entries from earlier ones. Those past
    // this index are new.
    auto entriesBefore = ErrorLog::shared().entries().size();

    CorvantaApp app(rig.environment);
    app.mainWindow().show();
    app.dependencies().hookInstallation().waitForFinished();
    // Takes in what the installation may have queued for this thread; without it a late error
    // entry would slip past the loop below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.mainWindow().isVisible());
    // Nothing can exist beneath a plain file, so this also shows that the file was not swapped for
    // a folder.
    EXPECT_FALSE(std::filesystem::exists(rig.environment.paths.sharedWorkspace + "/user/.claude"));
    for (auto index = entriesBefore; index < ErrorLog::shared().entries().size(); ++index)
        ADD_FAILURE() << "error entry: " << ErrorLog::shared().entries()[index].message;
    app.mainWindow().close();
    ASSERT_TRUE(processEventsUntil([&] { return *app.mainWindow().rootView().runningTasks() == 0; }));
}

TEST(CorvantaApp, LaunchStepsFromTheTerminalClientAndTheServiceArriveInOrder) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    auto& dependencies = app.dependencies();
    // Narrated from a worker, as a launch does; each reporter returns once its step is added.
    auto launch = QtConcurrent::run([&dependencies] {
        dependencies.service.quolt.progress("Starting the terminal server");
        dependencies.service.progress("Creating the worktree");
        dependencies.service.quolt.progress("Opening the agent's pane");
        // The service returned by reporting() has a quolt that must use the callback passed in, so
        // the fourth step lands in the same list.
        dependencies.service.reporting(dependencies.service.progress).quolt.progress("Waiting for the agent");
    });
    // Events are handled during the wait instead of blocking in waitForFinished(): a reporter that
    // needs this thread to add its step could otherwise never return.
    ASSERT_TRUE(processEventsUntil([&] { return launch.isFinished(); }));
    std::vector<std::string> texts;
    for (const auto& step : dependencies.dashboard->launchProgress()->steps())
        texts.push_back(step.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Starting the terminal server", "Creating the worktree",
                                               "Opening the agent's pane", "Waiting for the agent"}));
    dependencies.hookInstallation().waitForFinished();
}

TEST(CorvantaApp, TheSettingsWindowIsMadeOnceAndRaisedWhenReopened) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    EXPECT_EQ(app.settings().window(), nullptr) << "made lazily";
    auto& first = app.openSettings();
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(first.isWindow());
    // Closing may only hide the window: `first` is used again below, and the second call has to
    // return the same object.
    first.close();
    EXPECT_FALSE(first.isVisible());
    auto& second = app.openSettings();
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(second.isVisible());
    app.dependencies().hookInstallation().waitForFinished();
}

TEST(CorvantaApp, TextInputsAreNotRewrittenByTheInputMethod) {
    AppRig rig;
    CorvantaApp app(rig.environment);
    // A plain window that the app did not make, so the hints have to reach text inputs outside the
    // app's own windows.
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* text = new QTextEdit(&window);
    auto* plain = new QPlainTextEdit(&window);
    plain->setInputMethodHints(Qt::ImhDigitsOnly);
    window.show();
    // The casts give the list one element type, as the three pointers differ. The mask keeps just
    // the required bits, so an input may have further hints.
    for (QWidget* input :
         {static_cast<QWidget*>(line), static_cast<QWidget*>(text), static_cast<QWidget*>(plain)})
        EXPECT_EQ(input->inputMethodHints() & TextInputHints::hints, TextInputHints::hints)
            << input->metaObject()->className();
    EXPECT_TRUE(plain->inputMethodHints() & Qt::ImhDigitsOnly) << "hints already set are kept";
    app.dependencies().hookInstallation().waitForFinished();
}

} // namespace
} // namespace corvanta::testing
