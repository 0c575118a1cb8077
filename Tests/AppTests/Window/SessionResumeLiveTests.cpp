// Resuming conversations and handing dropped files to agents, in the running application against the
// real quolt, with the agent stand-in and past transcripts in the sandbox home.

#include "AppTests/Support/LiveSessionFixture.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/LaunchProgress.h"
#include "Intents/WindowActivation.h"
#include "Window/PrimaryPane.h"
#include "Window/SessionResume.h"

#include <QCoreApplication>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

class SessionResumeLive : public LiveSessionFixture {
protected:
    // How many agents started in the worktree.
    int startsIn(const std::string& path) {
        int count = 0;
        std::istringstream lines(invoked());
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with(path + " ");
        return count;
    }
};

TEST_F(SessionResumeLive, ALiveSessionMakesTheResumeANoOp) {
    const auto path = launch("live");
    auto row = read(path);
    ASSERT_TRUE(runs(row));
    const auto before = invoked();

    QCoro::waitFor(view().resumeLatest(*row));
    EXPECT_EQ(invoked(), before) << "no agent was started";
    EXPECT_FALSE(view().resumingIn);
    EXPECT_TRUE(errors().entries().empty());
    const auto& steps = dashboard().launchProgress()->steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().text, "Resuming");
}

TEST_F(SessionResumeLive, PastConversationsResumeTheNewestAndWaitUntilItRuns) {
    const auto path = worktree("past");
    pastConversation(path, "older", 1'700'000'000);
    pastConversation(path, "newer", 1'700'000'100);
    auto row = read(path);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->pastSessions.size(), 2u);
    ASSERT_FALSE(row->session);
    view().startingIn = {path};

    std::vector<std::string> shown;
    auto resume = view().sessionResume();
    resume.setResumingIn = [&, inner = resume.setResumingIn](std::optional<std::string> at) {
        shown.push_back(at.value_or("-"));
        inner(std::move(at));
    };
    QCoro::waitFor(resume.resumeLatest(*row));
    EXPECT_EQ(invoked(), path + " --resume newer\n");
    EXPECT_TRUE(runs(listed(path))) << "listed running before the resume ends";
    EXPECT_EQ(shown, (std::vector<std::string>{path, "-"}));
    EXPECT_FALSE(view().resumingIn);
    EXPECT_TRUE(view().startingIn.empty()) << "the wait for the session clears the start";
    EXPECT_TRUE(errors().entries().empty());
}

TEST_F(SessionResumeLive, NothingToResumeFailsTwiceInOneEntryAndStillReadsUntilGivingUp) {
    const auto path = worktree("empty");
    auto row = read(path);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->pastSessions.empty());
    QCoro::waitFor(view().resumeLatest(*row));
    ASSERT_EQ(errors().entries().size(), 1u);
    const std::string refusal = "`resume " + path + "` failed (1): No session recorded here yet";
    EXPECT_EQ(errors().entries()[0].message, "Resuming empty: " + refusal + "; then again: " + refusal);
    EXPECT_FALSE(view().resumingIn);
    EXPECT_EQ(invoked(), "");
    const auto& steps = dashboard().launchProgress()->steps();
    EXPECT_TRUE(std::ranges::any_of(steps, [](const auto& step) {
        return step.text == "Reading every worktree and session again to list it";
    })) << "the dashboard was read again after the failure";
}

TEST_F(SessionResumeLive, AfterAWakeOnlyTheNotedDeadAndListedWorktreesResumeOneAfterTheOther) {
    const auto alive = launch("alive");
    const auto first = launch("dead-one");
    const auto second = launch("dead-two");
    const auto gone = launch("gone");
    for (const auto& path : {alive, first, second, gone})
        ASSERT_TRUE(runs(read(path))) << path;

    // Before sleep: the running worktrees are noted. While asleep: three sessions die and one of
    // their worktrees is deleted.
    const auto snapshot = view().runningWorktreePaths();
    EXPECT_EQ(snapshot, (std::set<std::string>{alive, first, second, gone}));
    auto terminal = client();
    for (const auto& path : {first, second, gone})
        terminal.killSession(names[path]);
    git.git(repository(), {"worktree", "remove", "--force", gone});
    // The dashboard learns of the deletion as its watcher would tell it.
    QCoro::waitFor(dashboard().refresh(repository(), false));
    ASSERT_FALSE(listed(gone));

    std::vector<std::string> shown;
    auto resume = view().sessionResume();
    resume.setResumingIn = [&, inner = resume.setResumingIn](std::optional<std::string> at) {
        // A worktree is resumed only after the one before it is listed running.
        if (at && at == second) {
            EXPECT_TRUE(runs(listed(first)));
        }
        shown.push_back(at.value_or("-"));
        inner(std::move(at));
    };
    QCoro::waitFor(resume.resumeKilled(snapshot));

    EXPECT_EQ(shown, (std::vector<std::string>{first, "-", second, "-"}));
    EXPECT_EQ(startsIn(alive), 1) << "still running: left alone";
    EXPECT_EQ(startsIn(first), 2);
    EXPECT_EQ(startsIn(second), 2);
    EXPECT_EQ(startsIn(gone), 1) << "deleted: skipped";
    EXPECT_TRUE(runs(listed(first)));
    EXPECT_TRUE(runs(listed(second)));
    EXPECT_TRUE(errors().entries().empty());
}

// The window closing while a resume is under way: the resume is one of the window's tasks, so waiting
// for them (as quitting does) waits for it, it stops at its next step, and nothing of it reaches the
// window or its dashboard afterwards.
TEST_F(SessionResumeLive, AWindowClosedDuringAResumeStopsItAndWaitsForIt) {
    const auto path = worktree("closing");
    pastConversation(path, "last", 1'700'000'000);
    auto row = read(path);
    ASSERT_TRUE(row && !row->pastSessions.empty());
    const auto running = view().runningTasks();
    const int before = *running;

    auto resuming = view().resumeLatest(*row);
    EXPECT_EQ(*running, before + 1) << "counted with the window's tasks";
    window().close();
    ASSERT_TRUE(processEventsUntil([&] { return *running == 0; }, 60000));
    EXPECT_TRUE(resuming.isReady()) << "the window's tasks ended before the resume";
    app.reset();
    QCoreApplication::processEvents();
}

// Closed while another window keeps the application running, then shown again by a request from the
// command line: the window's tasks run again, so a resume goes to its end and its row is not left
// showing "Resuming".
TEST_F(SessionResumeLive, AWindowShownAgainAfterItsCloseRunsItsTasksAgain) {
    const auto path = worktree("again");
    pastConversation(path, "last", 1'700'000'000);
    auto row = read(path);
    ASSERT_TRUE(row && !row->pastSessions.empty());
    const auto running = view().runningTasks();
    window().close();
    ASSERT_TRUE(processEventsUntil([&] { return *running == 0; }, 60000));

    activate(window(), "");
    EXPECT_GT(*running, 0) << "the reading loop runs again";
    QCoro::waitFor(view().resumeLatest(*row));
    EXPECT_FALSE(view().resumingIn);
    EXPECT_EQ(invoked(), path + " --resume last\n");
    EXPECT_TRUE(runs(listed(path)));
    EXPECT_TRUE(errors().entries().empty());
}

// Closed while a resume is under way (its agent starting), then shown again: the resume stopped with the
// window's tasks and cleared nothing, and the re-shown window shows the row as it is, not
// "Resuming the conversation…".
TEST_F(SessionResumeLive, AWindowClosedWhileAResumeRunsShowsTheRowAsItIsWhenShownAgain) {
    const std::string gate = root / "agent-gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // The agent (not the host's version probe) starts only once the test opens the gate.
    writeAgent("case \"$*\" in *--version*) ;; *) read _ <'" + gate + "' ;; esac\n");
    const auto path = worktree("midway");
    pastConversation(path, "last", 1'700'000'000);
    auto row = read(path);
    ASSERT_TRUE(row && !row->pastSessions.empty());
    const auto running = view().runningTasks();

    auto resuming = view().resumeLatest(*row);
    ASSERT_TRUE(processEventsUntil([&] { return !invoked().empty(); }, 60000)) << "the agent is starting";
    ASSERT_EQ(view().resumingIn, path);
    ASSERT_EQ(choosePrimaryPane(view().primaryFacts(*listed(path))), PrimaryPane::resuming);
    window().close();
    std::ofstream(gate) << "go\n";
    ASSERT_TRUE(processEventsUntil([&] { return *running == 0; }, 60000));
    EXPECT_TRUE(resuming.isReady());

    activate(window(), "");
    EXPECT_FALSE(view().resumingIn);
    EXPECT_NE(choosePrimaryPane(view().primaryFacts(*listed(path))), PrimaryPane::resuming);
    // The agent the stopped resume started is listed by the reading loop of the window shown again.
    ASSERT_TRUE(processEventsUntil([&] { return runs(listed(path)); }, 60000));
    EXPECT_EQ(choosePrimaryPane(view().primaryFacts(*listed(path))), PrimaryPane::agentTerminal);
    EXPECT_EQ(invoked(), path + " --resume last\n");
}

TEST_F(SessionResumeLive, AWakeWithNothingNotedReadsOnceAndResumesNothing) {
    const auto path = launch("quiet");
    ASSERT_TRUE(runs(read(path)));
    client().killSession(names[path]);
    QCoro::waitFor(view().resumeKilled({}));
    EXPECT_FALSE(listed(path)->session) << "the wake read the server again";
    EXPECT_EQ(startsIn(path), 1);
}

TEST_F(SessionResumeLive, TheFirstSelectionResumesItsLatestConversationOncePerWindow) {
    const auto first = worktree("first");
    pastConversation(first, "one", 1'700'000'000);
    const auto second = worktree("second");
    pastConversation(second, "two", 1'700'000'000);
    auto row = read(first);
    ASSERT_TRUE(row);
    ASSERT_FALSE(row->pastSessions.empty());

    // The selection restored at launch: the one stored by the last run.
    app->dependencies().defaults->set(SessionService::selectedWorktreeKey, first);
    dashboard().setSelection(*row);
    ASSERT_TRUE(processEventsUntil([&] { return view().resumingIn == first; }));
    ASSERT_TRUE(processEventsUntil([&] { return !view().resumingIn; }, 60000));
    EXPECT_TRUE(runs(listed(first)));
    EXPECT_EQ(invoked(), first + " --resume one\n");

    dashboard().setSelection(*read(second));
    QCoro::waitFor(dashboard().refresh(std::nullopt, true));
    EXPECT_FALSE(view().resumingIn);
    EXPECT_EQ(invoked(), first + " --resume one\n") << "decided once per window";
    EXPECT_TRUE(errors().entries().empty());
}

// --- Dropped files ------------------------------------------------------------------------------------

class DroppedFilesLive : public LiveSessionFixture {
protected:
    void SetUp() override {
        LiveSessionFixture::SetUp();
        typed = root / "typed";
        // The agent takes the terminal raw and keeps every byte it is given.
        writeAgent("stty raw -echo\nexec cat > '" + typed + "'\n");
        path = launch("drops");
        ASSERT_TRUE(runs(read(path)));
        name = names[path];
        std::filesystem::create_directories(root / "drops");
    }
    // A file to drop, with its content; its URL as a file manager gives it (the bytes percent-encoded).
    QUrl dropped(const std::string& fileName, bool exists = true) {
        const std::string file = root / ("drops/" + fileName);
        if (exists)
            writeFile(file, "content of " + fileName);
        return QUrl::fromEncoded(QByteArray("file://") +
                                 QByteArray::fromStdString(file).toPercentEncoding("/"));
    }
    std::string typedText() const { return std::filesystem::exists(typed) ? readFile(typed) : ""; }
    std::string stagingFolder() const { return rig.environment.paths.sharedWorkspace + "/tmp"; }

    // A dropped file's name, and the name its staged copy has.
    struct Staged {
        std::string dropped;
        std::string staged;
    };
    static std::vector<Staged> unchanged(const std::vector<std::string>& fileNames) {
        std::vector<Staged> files;
        for (const auto& fileName : fileNames)
            files.push_back({fileName, fileName});
        return files;
    }

    // Checks that `text` is the staged paths of `files`, in order, each followed by one space, each a
    // copy of the dropped file.
    void expectStaged(const std::string& text, const std::vector<Staged>& files) {
        const std::string prefix = stagingFolder() + "/drop-";
        std::size_t at = 0;
        for (const auto& file : files) {
            ASSERT_EQ(text.compare(at, prefix.size(), prefix), 0) << text;
            const auto uuid = text.substr(at + prefix.size(), 36);
            ASSERT_EQ(uuid.size(), 36u) << text;
            for (std::size_t index = 0; index < uuid.size(); ++index)
                EXPECT_TRUE(index == 8 || index == 13 || index == 18 || index == 23
                                ? uuid[index] == '-'
                                : std::isxdigit(uuid[index]))
                    << uuid;
            const auto staged = prefix + uuid + "-" + file.staged;
            ASSERT_EQ(text.compare(at, staged.size() + 1, staged + " "), 0) << text;
            EXPECT_EQ(readFile(staged), "content of " + file.dropped);
            at += staged.size() + 1;
        }
        EXPECT_EQ(at, text.size()) << text;
    }
    static std::size_t stagedLength(const std::string& folder, const std::vector<Staged>& files) {
        std::size_t length = 0;
        for (const auto& file : files)
            length += folder.size() + std::string("/drop-").size() + 36 + 1 + file.staged.size() + 1;
        return length;
    }

    std::string typed;
    std::string path;
    std::string name;
};

TEST_F(DroppedFilesLive, AwkwardNamesReachTheAgentAsTheStagedPathsEachFollowedByASpace) {
    // Control characters would reach the agent's terminal as keys: the staged copy has "_" for each.
    const std::vector<Staged> files{
        {"with space.txt", "with space.txt"},
        {"quote's \"double\" `tick`.txt", "quote's \"double\" `tick`.txt"},
        {"line\nfeed.txt", "line_feed.txt"},
        {"esc\x1b[31mred\x07.txt", "esc_[31mred_.txt"},
        {"tab\tand\x7f.txt", "tab_and_.txt"},
        {"bytes\xff\xfe.bin", "bytes\xff\xfe.bin"},
        {"$(touch pwned); echo.txt", "$(touch pwned); echo.txt"},
    };
    std::vector<QUrl> urls;
    for (const auto& file : files)
        urls.push_back(dropped(file.dropped));

    EXPECT_FALSE(view().handOverFiles({}, name)) << "nothing dropped";
    ASSERT_TRUE(view().dropFiles);
    view().dropFiles(urls, name);
    const auto length = stagedLength(stagingFolder(), files);
    ASSERT_TRUE(processEventsUntil([&] { return typedText().size() >= length; }, 60000)) << typedText();
    expectStaged(typedText(), files);
    EXPECT_TRUE(errors().entries().empty());
}

TEST_F(DroppedFilesLive, AFailingStageStopsTheRestAndIsReportedOnce) {
    const auto first = dropped("first.txt");
    const auto missing = dropped("missing.txt", false);
    const auto third = dropped("third.txt");
    ASSERT_TRUE(view().handOverFiles({first, missing, third}, name));
    ASSERT_TRUE(processEventsUntil([&] { return !errors().entries().empty(); }, 60000));
    ASSERT_EQ(errors().entries().size(), 1u);
    EXPECT_NE(errors().entries()[0].message.find("missing.txt"), std::string::npos)
        << errors().entries()[0].message;

    // A later drop types after the first one's path: nothing of the third came in between.
    ASSERT_TRUE(view().handOverFiles({dropped("fourth.txt")}, name));
    const auto written = unchanged({"first.txt", "fourth.txt"});
    const auto length = stagedLength(stagingFolder(), written);
    ASSERT_TRUE(processEventsUntil([&] { return typedText().size() >= length; }, 60000)) << typedText();
    expectStaged(typedText(), written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stagingFolder()), {}), 2);
}

TEST_F(DroppedFilesLive, AnUnknownSessionIsReportedWithTheServersWords) {
    ASSERT_TRUE(view().handOverFiles({dropped("one.txt")}, "corvanta--app--nowhere--claude"));
    ASSERT_TRUE(processEventsUntil([&] { return !errors().entries().empty(); }, 60000));
    EXPECT_NE(errors().entries()[0].message.find("No session named corvanta--app--nowhere--claude"),
              std::string::npos)
        << errors().entries()[0].message;
}

} // namespace
} // namespace corvanta::testing
