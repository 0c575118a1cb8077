/*
 * Tests the session state over a real metadata store and git, with the terminal server replaced by
 * functions that each test sets. Marks, closing, live sessions, pane output, staged files,
 * outstanding commits and typed text are covered in turn. The functions note their calls in lists,
 * so a test can check what was asked of the server and in which order, and then compare the stored
 * record or the files on disk.
 */
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Sessions/SessionState.h"
#include "CorvantaDataTests/Sessions/SessionTestSupport.h"
#include "CorvantaDomain/Kit/Uuid.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace corvanta {
namespace {

using testing::readFile;
using testing::writeFile;

// Follows the session name form of prefix, repository, branch and agent, which is how a pane is
// told from a foreign one such as "my-shell".
const std::string ours = "corvanta--app--feature--claude";
const std::string alsoOurs = "corvanta--app--other--codex";

struct SessionStateTest : ::testing::Test {
    testing::SessionFixture fixture;
    std::vector<SessionPane> listed;
    std::vector<std::string> steps;
    SessionState state{fixture.store, fixture.paths, fixture.git};

    // Connects the state to this fixture. The pane function returns the list as it is at the time
    // of the call, so a test can change the panes between two questions. The other three only
    // write down what they were asked to do.
    SessionStateTest() {
        state.panes = [this] { return listed; };
        state.backUpConversation = [this](const Worktree& w) { steps.push_back("backup " + w.path); };
        state.rememberResumeID = [this](const std::string& name, const std::string& path) {
            steps.push_back("resume " + name + " " + path);
        };
        state.killSession = [this](const std::string& name) {
            // Closing comes after the mark is stored.
            steps.push_back(std::string("kill ") + name +
                            (state.wasIntentionallyClosed("/w/a") ? " marked" : ""));
        };
    }
    AppMetadata record() const { return fixture.store.load(); }
};

TEST_F(SessionStateTest, SeenUnreadAndClosedMarksInTheStateDocument) {
    state.markUnread("/w/a");
    // Marked a second time on purpose: the path must appear once in the record, in its first
    // position.
    state.markUnread("/w/a");
    state.markUnread("/w/b");
    EXPECT_EQ(record().unreadMarks, (std::vector<std::string>{"/w/a", "/w/b"}));
    EXPECT_FALSE(record().seenAt.contains("/w/a"));

    // Acknowledging keeps an explicit mark; marking seen clears it and stamps the moment.
    auto before = Date::now();
    state.acknowledgeActivity("/w/a");
    EXPECT_EQ(record().unreadMarks, (std::vector<std::string>{"/w/a", "/w/b"}));
    // Stored times have whole seconds, so the earlier moment is cut down before comparing. A mark
    // made at 10.9 is stored as 10, which would seem to lie before a start of 10.7.
    EXPECT_GE(record().seenAt.at("/w/a"), before.wholeSeconds());
    state.markSeen("/w/a");
    EXPECT_EQ(record().unreadMarks, std::vector<std::string>{"/w/b"});

    // The document on disk says the same.
    auto onDisk = fixture.store.loadFromDisk();
    EXPECT_EQ(onDisk.unreadMarks, std::vector<std::string>{"/w/b"});
    EXPECT_TRUE(onDisk.seenAt.contains("/w/a"));

    Worktree worktree{"app", "/repos/app", "feature", "/w/a"};
    fixture.store.updatePersisting([](AppMetadata& r) { r.sessionsByWorktree["/w/a"] = ours; });
    state.closeSession(ours, worktree);
    // Closing again must not add a second mark, but it does run all three steps again.
    state.closeSession(ours, worktree);
    EXPECT_EQ(record().intentionallyClosed, std::vector<std::string>{"/w/a"});
    // The backup and the resume identifier come before the kill, so both are taken while the
    // session still runs.
    EXPECT_EQ(steps, (std::vector<std::string>{"backup /w/a", "resume " + ours + " /w/a",
                                               "kill " + ours + " marked", "backup /w/a",
                                               "resume " + ours + " /w/a", "kill " + ours + " marked"}));
    EXPECT_TRUE(state.wasIntentionallyClosed("/w/a"));
    // The recorded session stays, so it can be resumed.
    EXPECT_TRUE(state.hasRecordedSession("/w/a"));
    EXPECT_FALSE(state.hasRecordedSession("/w/b"));
    state.clearIntentionalClose("/w/a");
    EXPECT_FALSE(state.wasIntentionallyClosed("/w/a"));
}

TEST_F(SessionStateTest, LiveSessionsAreOurPanesStillRunningThere) {
    fixture.store.updatePersisting([](AppMetadata& r) { r.sessionsByWorktree["/w/recorded"] = ours; });
    struct Case {
        std::vector<SessionPane> panes;
        std::string path;
        bool live;
    };
    // A session is live in two ways: the name recorded for the path has a running pane, wherever
    // that pane's folder is now, or a running pane with one of our names is in that folder. The
    // first row shows the former, the second the latter.
    const std::vector<Case> cases = {
        {{{ours, "%1", false, std::nullopt, "/elsewhere"}}, "/w/recorded", true},
        {{{alsoOurs, "%1", false, std::nullopt, "/w/new"}}, "/w/new", true},
        {{{alsoOurs, "%1", true, std::nullopt, "/w/new"}}, "/w/new", false},       // finished
        {{{"my-shell", "%1", false, std::nullopt, "/w/new"}}, "/w/new", false},    // not one of ours
        {{{ours, "%1", true, std::nullopt, "/w/recorded"}}, "/w/recorded", false}, // finished
        {{}, "/w/recorded", false},
    };
    for (const auto& c : cases) {
        listed = c.panes;
        EXPECT_EQ(state.hasLiveSession(c.path), c.live) << c.path;
    }
}

TEST_F(SessionStateTest, OutputIsReadFromTheFirstPaneOfTheSession) {
    std::vector<std::pair<std::string, int>> reads;
    // Two panes carry our name, so the test can tell that the first, %3, is the one read.
    std::optional<std::vector<SessionState::SnapshotRow>> rows =
        std::vector<SessionState::SnapshotRow>{{"other", "%0"}, {ours, "%3"}, {ours, "%4"}};
    state.snapshotRows = [&] { return rows; };
    state.readPane = [&](const std::string& pane, int lines) {
        reads.emplace_back(pane, lines);
        return std::optional<std::string>("text of " + pane);
    };
    EXPECT_EQ(state.readOutput(ours), "text of %3");
    EXPECT_EQ(reads, (std::vector<std::pair<std::string, int>>{{"%3", 5000}}));
    EXPECT_EQ(state.readOutput("nobody"), std::nullopt);
    // Stands for a snapshot that could not be taken, as opposed to one without the session. Both
    // give no output, and the count below shows that no pane was read for either.
    rows.reset();
    EXPECT_EQ(state.readOutput(ours), std::nullopt);
    EXPECT_EQ(reads.size(), 1u);

    int waits = 0;
    state.waitForAgentChangeOfPane = [&](const std::string& pane, std::optional<AgentActivity> from,
                                         int timeout, std::stop_token stop) {
        ++waits;
        // The caller's stop request reaches the terminal server's wait.
        return pane == "%3" && from == AgentActivity::working && timeout == 300000 && !stop.stop_requested();
    };
    // This session has no pane identifier, so the answer is false at once and the server is not
    // asked.
    EXPECT_FALSE(state.waitForAgentChange(AgentSession{ours}, 300000));
    EXPECT_EQ(waits, 0);
    AgentSession working{ours, AgentKind::claudeCode, SessionStatus::running, "%3", AgentActivity::working};
    EXPECT_TRUE(state.waitForAgentChange(working, 300000));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(state.waitForAgentChange(working, 300000, stopped.get_token()));
    // The stopped call is counted too: the request is handed on to the wait, which answers false
    // itself, and is not handled before it.
    EXPECT_EQ(waits, 2);
}

TEST_F(SessionStateTest, DroppedFilesAreCopiedUnderFreshNames) {
    auto dropped = fixture.sandbox / "notes.txt";
    writeFile(dropped, "hello");
    auto first = state.stageDroppedFile(dropped);
    auto second = state.stageDroppedFile(dropped);
    EXPECT_NE(first, second);
    auto prefix = fixture.paths.sharedWorkspace + "/tmp/drop-";
    ASSERT_EQ(first.rfind(prefix, 0), 0u);
    // A UUID in text form has 36 characters, and the dropped file's name follows it after a
    // hyphen.
    auto uuid = first.substr(prefix.size(), 36);
    EXPECT_TRUE(isUuid(uuid));
    // Upper-casing must change nothing, which means the UUID's letters are already capitals.
    // Digits and hyphens are not affected.
    EXPECT_EQ(uuid, [&] {
        auto upper = uuid;
        for (auto& c : upper)
            c = static_cast<char>(toupper(c));
        return upper;
    }());
    EXPECT_EQ(first.substr(prefix.size() + 36), "-notes.txt");
    EXPECT_EQ(readFile(first), "hello");

    // The line break, the tab and the escape character each become one "_". The "[31m" after the
    // escape stays, since it is plain text without it.
    auto odd = fixture.sandbox / "line\nbreak\tand\x1b[31m.txt";
    writeFile(odd, "x");
    auto staged = state.stageDroppedFile(odd);
    EXPECT_TRUE(staged.ends_with("-line_break_and_[31m.txt")) << staged;
    EXPECT_THROW(state.stageDroppedFile(fixture.sandbox / "missing"), std::exception);
}

// An agent swaps a link to a folder of its choosing in and out under the staging folder's name while
// files and folders are dropped: each copy lands in the staging folder or fails, none elsewhere.
TEST_F(SessionStateTest, ALinkSwappedInForTheStagingFolderNeverReceivesADrop) {
    namespace fs = std::filesystem;
    auto file = fixture.sandbox / "notes.txt";
    writeFile(file, "hello");
    auto folder = fixture.sandbox / "folder";
    fs::create_directories(folder + "/inner");
    writeFile(folder + "/inner/deep.txt", "deep");
    fs::create_symlink("inner/deep.txt", folder + "/link");
    auto staging = fixture.paths.sharedWorkspace + "/tmp";
    auto spare = fixture.paths.sharedWorkspace + "/spare";
    auto elsewhere = fixture.sandbox / "elsewhere";
    fs::create_directories(staging);
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, spare);

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        // The exchange is atomic, so the staging name exists at every moment, either as the real
        // folder or as the link. Without that flag there would be gaps in which the name is
        // missing.
        while (!done)
            renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    });
    int staged = 0;
    // Files and folders take turns, since a folder is copied in several steps and gives the swap
    // more chances to fall in between.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        try {
            state.stageDroppedFile(attempt % 2 == 0 ? file : folder);
            // Counted only after a call that returned, so the number can be compared with the
            // copies found at the end.
            ++staged;
        } catch (const std::exception&) {
        }
    }
    done = true;
    // The swapping must have ended before the folders are looked at, and a thread that is still
    // joinable when destroyed ends the program.
    swapper.join();

    EXPECT_TRUE(fs::is_empty(elsewhere));
    // If every drop had failed, the empty folder above would prove nothing.
    EXPECT_GT(staged, 0);
    // The copies made hold what was dropped, the folder's link copied as a link.
    auto real = fs::is_symlink(staging) ? spare : staging;
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(real)) {
        ++copies;
        auto path = entry.path().string();
        if (path.ends_with("-notes.txt")) {
            EXPECT_EQ(readFile(path), "hello");
        } else {
            EXPECT_EQ(readFile(path + "/inner/deep.txt"), "deep");
            EXPECT_EQ(fs::read_symlink(path + "/link"), "inner/deep.txt");
        }
    }
    // Equal counts also mean that a failed drop leaves no partial copy in the staging folder.
    EXPECT_EQ(copies, staged);
}

// The staged name is typed into the agent's pane: every control character a terminal would obey
// becomes "_", C1 ones written in UTF-8 included, while other text (accents, a no-break space, bytes
// that are no UTF-8) stays as it was dropped.
TEST_F(SessionStateTest, DroppedNamesLoseTheirControlCharacters) {
    struct Case {
        std::string dropped;
        std::string staged;
    };
    // A C1 character takes two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F, and the pair becomes a
    // single "_". The no-break space, 0xC2 0xA0, lies just past that range and stays. So do a lone
    // 0x9B and a 0xC2 with no fitting byte after it, including one at the very end. Some literals
    // are split because a hex escape would otherwise take in the digits or letters that follow.
    const std::vector<Case> cases{
        {"csi\xc2\x9b"
         "31m.txt",
         "csi_31m.txt"},
        {"first\xc2\x80last\xc2\x9f.txt", "first_last_.txt"},
        {"next\xc2\x85line.txt", "next_line.txt"},
        {"osc\xc2\x9d"
         "0;x\xc2\x9c.txt",
         "osc_0;x_.txt"},
        {"bell\x07"
         "del\x7f.txt",
         "bell_del_.txt"},
        {"caf\xc3\xa9\xc2\xa0menu.txt", "caf\xc3\xa9\xc2\xa0menu.txt"},
        {"lone\x9b\xc2.txt", "lone\x9b\xc2.txt"},
        {"end\xc2", "end\xc2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped);
        auto dropped = fixture.sandbox / c.dropped;
        writeFile(dropped, "x");
        auto staged = state.stageDroppedFile(dropped);
        EXPECT_TRUE(staged.ends_with("-" + c.staged)) << staged;
        EXPECT_EQ(readFile(staged), "x");
    }
}

TEST_F(SessionStateTest, OutstandingWorkIsCommittedOrAmendedOnlyWhenThereIsSome) {
    auto repository = fixture.sandbox.makeRepository("app");
    auto& path = repository.path;
    auto head = fixture.sandbox.head(path);

    // Drops the commands recorded while the repository was set up, so the loop below sees only
    // those of the two calls that had nothing to commit.
    fixture.recorded.runner->clear();
    state.commitOutstanding(path, {}, "Nothing");
    EXPECT_EQ(fixture.sandbox.head(path), head);
    state.amendOutstanding(path, {});
    EXPECT_EQ(fixture.sandbox.head(path), head);
    for (const auto& words : fixture.recorded.runner->gitWords())
        EXPECT_NE(words.front(), "commit");

    writeFile(path + "/a.txt", "a");
    writeFile(path + "/b.txt", "b");
    // A message of nothing but blanks counts as none, and the default sentence is used. Only the
    // listed file is committed, so b.txt stays untracked.
    state.commitOutstanding(path, {"a.txt"}, " \n  \n");
    EXPECT_EQ(fixture.sandbox.git(path, {"log", "-1", "--format=%s"}), "Commit outstanding agent work\n");
    EXPECT_EQ(fixture.sandbox.git(path, {"status", "--porcelain"}), "?? b.txt\n");

    // An empty list means all outstanding files, so b.txt joins the commit that already holds
    // a.txt. The message stays as it was.
    state.amendOutstanding(path, {});
    EXPECT_EQ(fixture.sandbox.git(path, {"log", "-1", "--format=%s"}), "Commit outstanding agent work\n");
    EXPECT_EQ(fixture.sandbox.git(path, {"status", "--porcelain"}), "");
    EXPECT_EQ(fixture.sandbox.git(path, {"show", "--format=", "--name-only", "HEAD"}), "a.txt\nb.txt\n");

    writeFile(path + "/c.txt", "c");
    // Spaces and line breaks around a given message are trimmed, so the subject is "Add c".
    state.commitOutstanding(path, {}, "  Add c\n");
    EXPECT_EQ(fixture.sandbox.git(path, {"log", "-1", "--format=%s"}), "Add c\n");
}

TEST_F(SessionStateTest, AmendingWithoutACommitFailsWithTheUsersSentence) {
    auto path = fixture.sandbox / "empty";
    std::filesystem::create_directories(path);
    // The repository is created without a commit, so there is nothing an amend could change.
    fixture.sandbox.git(path, {"init", "-q", "-b", "main"});
    writeFile(path + "/a.txt", "a");
    try {
        state.amendOutstanding(path, {});
        FAIL() << "amended without a commit";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), "There is no commit here yet to add these changes to.");
    }
}

TEST_F(SessionStateTest, TypingWaitingAndAttachingGoToTheServer) {
    std::vector<std::string> calls;
    state.typeIntoSession = [&](const std::string& text, const std::string& name) {
        // Throws for an unknown session so the test can see that typeText passes the error on to
        // its caller.
        if (name != ours)
            throw SessionServiceError("no pane carries " + name);
        calls.push_back("type " + text + " into " + name);
    };
    state.waitForAgentOfSession = [&](const std::string& name, int timeout) {
        calls.push_back("wait " + name + " " + std::to_string(timeout));
        // The agent never becomes ready here. waitForAgentReady must still return normally, so
        // running out of time is not an error for its caller.
        return false;
    };
    state.attachCommandOfPane = [](const std::string& pane) {
        return std::vector<std::string>{"attach", pane};
    };

    state.typeText("hello\n", ours);
    EXPECT_THROW(state.typeText("lost", "nobody"), SessionServiceError);
    state.waitForAgentReady(ours);
    // The test gives no timeout, so the 20000 is the one waitForAgentReady chooses. The text
    // arrives with its line break unchanged, and the failed call leaves no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"type hello\n into " + ours, "wait " + ours + " 20000"}));
    EXPECT_EQ(state.attachCommand("%7"), (std::vector<std::string>{"attach", "%7"}));
}

} // namespace
} // namespace corvanta
