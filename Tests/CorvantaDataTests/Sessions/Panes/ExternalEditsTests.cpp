#include "CorvantaData/Agents/DirectoryWake.h"
#include "CorvantaData/Sessions/Panes/ExternalEdits.h"
#include "CorvantaDomain/Kit/FileIO.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::TemporaryDirectory;
using corvanta::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct EditsRig {
    TemporaryDirectory folder;
    WorkspacePaths paths = WorkspacePaths::make("ann", folder / "shared", folder / "home",
                                                folder / "state.json", folder / "app");
    ExternalEdits edits{paths, "/opt/corvanta"};
    std::string spool = paths.editsDirectory();

    // A request as the companion tool writes it, from this (living) process.
    void request(const std::string& id, const std::string& path) const {
        std::filesystem::create_directories(spool);
        // Written aside and renamed into place, as the companion tool does: a sweep that met a
        // half-written request would take it for a bad one and remove it.
        auto partial = spool + "/" + id + ".partial";
        writeFile(partial, R"({"path":")" + path + R"(","workingDirectory":"/w","processIdentifier":)" +
                               std::to_string(getpid()) + "}");
        std::filesystem::rename(partial, spool + "/" + id + ".request");
    }
};

// The next list of the stream, waiting at most 10 s.
std::optional<std::vector<ExternalEdit>> next(PendingEditStream& stream) {
    std::stop_source deadline;
    std::jthread timer([&](std::stop_token stop) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, stop, 10s, [] { return false; });
        deadline.request_stop();
    });
    return stream.next(deadline.get_token());
}

std::vector<std::string> ids(const std::optional<std::vector<ExternalEdit>>& list) {
    std::vector<std::string> found;
    for (const auto& edit : list.value_or(std::vector<ExternalEdit>{}))
        found.push_back(edit.id);
    return found;
}

TEST(ExternalEditsTest, ARequestIsClaimedAndFinished) {
    EditsRig rig;
    // Long sweeps: only the folder watch can make these lists come in time.
    auto stream = rig.edits.pendingEdits(60s);
    auto first = next(*stream);
    ASSERT_TRUE(first);
    EXPECT_THAT(*first, IsEmpty());

    rig.request("commit-message", "/w/.git/COMMIT_EDITMSG");
    auto arrived = next(*stream);
    ASSERT_THAT(ids(arrived), ElementsAre("commit-message"));
    const auto& edit = arrived->front();

    rig.edits.claimEdit(edit);
    EXPECT_EQ(fileio::read(rig.spool + "/commit-message.open"), "");
    // Claimed requests stay pending until answered: nothing new is sent.
    rig.request("second", "/w/b.txt");
    EXPECT_THAT(ids(next(*stream)), ElementsAre("commit-message", "second"));

    rig.edits.finishEdit(edit, true);
    EXPECT_EQ(fileio::read(rig.spool + "/commit-message.done"), "0");
    EXPECT_THAT(ids(next(*stream)), ElementsAre("second"));

    auto second = rig.edits.spool().pending().front();
    rig.edits.finishEdit(second, false);
    EXPECT_EQ(fileio::read(rig.spool + "/second.done"), "1");
    EXPECT_THAT(ids(next(*stream)), IsEmpty());
}

TEST(ExternalEditsTest, ARewrittenRequestIsSentAgainAndADiscardedOneGoes) {
    EditsRig rig;
    rig.request("a", "/w/one.txt");
    auto stream = rig.edits.pendingEdits(60s);
    EXPECT_THAT(ids(next(*stream)), ElementsAre("a"));
    rig.request("a", "/w/two.txt");
    auto rewritten = next(*stream);
    ASSERT_THAT(ids(rewritten), ElementsAre("a"));
    EXPECT_EQ(rewritten->front().path, "/w/two.txt");
    rig.edits.discardEdit(rewritten->front());
    EXPECT_THAT(ids(next(*stream)), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(rig.spool + "/a.request"));
    EXPECT_FALSE(std::filesystem::exists(rig.spool + "/a.done"));
}

TEST(ExternalEditsTest, StreamsOfOneFolderShareOneWatchReleasedWithTheLast) {
    EditsRig rig;
    auto first = rig.edits.pendingEdits(60s);
    auto second = rig.edits.pendingEdits(60s);
    EXPECT_EQ(rig.edits.watches->watchedFolders(), 1u);
    EXPECT_THAT(ids(next(*first)), IsEmpty());
    EXPECT_THAT(ids(next(*second)), IsEmpty());
    // One change reaches both.
    rig.request("a", "/w/a.txt");
    EXPECT_THAT(ids(next(*first)), ElementsAre("a"));
    EXPECT_THAT(ids(next(*second)), ElementsAre("a"));

    first.reset();
    EXPECT_EQ(rig.edits.watches->watchedFolders(), 1u);
    second.reset();
    EXPECT_EQ(rig.edits.watches->watchedFolders(), 0u);
    auto third = rig.edits.pendingEdits(60s);
    EXPECT_EQ(rig.edits.watches->watchedFolders(), 1u);
}

TEST(ExternalEditsTest, AnUnwatchableFolderIsPolledEverySecond) {
    EditsRig rig;
    // A file where the edits folder should be: it can be neither made nor watched.
    std::filesystem::create_directories(rig.paths.appDirectory);
    writeFile(rig.spool, "");
    auto stream = rig.edits.pendingEdits();
    EXPECT_EQ(rig.edits.watches->watchedFolders(), 0u);
    EXPECT_THAT(ids(next(*stream)), IsEmpty());
}

// A process that waits until it is let go.
struct Requester {
    int pipe[2] = {-1, -1};
    pid_t process = -1;
    Requester() {
        if (::pipe(pipe) != 0)
            throw std::runtime_error("pipe failed");
        process = fork();
        if (process == 0) {
            // Only the test holds the writing end: its closing is the end of the file here.
            close(pipe[1]);
            char byte;
            [[maybe_unused]] auto read = ::read(pipe[0], &byte, 1);
            _exit(0);
        }
        close(pipe[0]);
    }
    // Lets the process end and waits until it has gone.
    void end() {
        if (process <= 0)
            return;
        close(pipe[1]);
        waitpid(process, nullptr, 0);
        process = -1;
    }
    ~Requester() { end(); }
};

TEST(ExternalEditsTest, AnUnwatchedFolderIsReadAgainWithoutAnyChangeSignal) {
    EditsRig rig;
    std::filesystem::create_directories(rig.spool);
    // No wake at all: only the stream's own sweeps can see the request.
    PendingEditStream stream(rig.edits.spool(), nullptr, std::nullopt);
    EXPECT_THAT(ids(next(stream)), IsEmpty());
    rig.request("late", "/w/late.txt");
    EXPECT_THAT(ids(next(stream)), ElementsAre("late"));
}

TEST(ExternalEditsTest, AWatchedFolderWithRequestsWaitingNoticesARequesterThatHasGone) {
    EditsRig rig;
    Requester requester;
    std::filesystem::create_directories(rig.spool);
    writeFile(rig.spool + "/gone.request",
              R"({"path":"/w/a.txt","workingDirectory":"/w","processIdentifier":)" +
                  std::to_string(requester.process) + "}");
    // A wake that nothing rings: the folder does not change when the requester ends.
    PendingEditStream stream(rig.edits.spool(), std::make_shared<DirectoryWake>(), std::nullopt);
    EXPECT_THAT(ids(next(stream)), ElementsAre("gone"));
    requester.end();
    EXPECT_THAT(ids(next(stream)), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(rig.spool + "/gone.request"));
}

TEST(ExternalEditsTest, HostShellsGetTheCompanionEditor) {
    EditsRig rig;
    auto environment = rig.edits.shellEnvironment();
    EXPECT_TRUE(environment.at("PATH").starts_with("/opt/corvanta/bin:"));
    EXPECT_EQ(environment.at("CORVANTA_EDITS"), rig.spool);
}

} // namespace
