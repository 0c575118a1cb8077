/*
 * Rebases a stack branch onto a base it conflicts with and checks what follows. Each table row
 * builds a new Scenario, may move origin's main, wraps the rig's runner in a hook that can cancel
 * at fetch time, and calls rebaseStackBranch once. The result is told apart by a plain return, a
 * CommandError carrying the first failure alone, or a SessionServiceError joining two failures in
 * one text. Recorded commands, the stored fetch time, the message log and the branch's tip are
 * then compared with the row.
 */
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/Stacks/BranchTestSupport.h"
#include "CorvantaDomain/Kit/PerformanceLog.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::BranchRig;
using testing::HookedRunner;
using testing::readFile;

const std::string originMainRef = "refs/remotes/origin/main";

// Turns the message log on in a private folder for the life of the value.
class MessageLog {
public:
    // The directory variable is set before logging is switched on, so that messages written from
    // then on have the private folder to go to.
    MessageLog() {
        setenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY", (folder_ / "logs").c_str(), 1);
        PerformanceLog::setEnabled(true);
    }
    // Pending writes are waited for first, because folder_ is destroyed right after this body and
    // a late write would find its directory gone.
    ~MessageLog() {
        PerformanceLog::waitUntilWritten();
        PerformanceLog::setEnabled(false);
        unsetenv("CORVANTA_PERFORMANCE_LOG_DIRECTORY");
    }
    // Waits for queued writes, so a message logged just before the call is included. A run that
    // left no file reads as empty text.
    std::string text() const {
        PerformanceLog::waitUntilWritten();
        return std::filesystem::exists(PerformanceLog::messagesFile())
                   ? readFile(PerformanceLog::messagesFile())
                   : "";
    }

private:
    testing::TemporaryDirectory folder_;
};

// Branch b adds "shared.txt" on origin's main; branch "conflicting" adds it with other content, so
// that moving b onto it fails.
struct Scenario {
    // Declared first because oldBase's initializer runs git through it. oldBase is thus main's tip
    // before the constructor body makes any commit.
    BranchRig rig;
    std::string oldBase = rig.tip("main");
    std::string before;

    // Both branches start at main, so their single commits collide over the same new file. b is
    // left checked out.
    Scenario() {
        rig.git({"checkout", "-q", "-b", "conflicting", "main"});
        rig.sandbox.commitFile(rig.path, "shared.txt", "theirs\n", "Theirs");
        rig.git({"checkout", "-q", "-b", "b", "main"});
        before = rig.sandbox.commitFile(rig.path, "shared.txt", "ours\n", "Ours");
    }

    bool fetchRecorded() const { return rig.ops.store.load().gitFetchedAt.contains(rig.path); }
};

TEST(StackBranchRebaseTests, RetriesOnceOntoTheRefreshedBaseOrSaysWhatWasTried) {
    enum class Origin { unchanged, moved, movedConflicting };
    // firstError is the CommandError of the first rebase let through; refreshFailed and
    // retryFailed are SessionServiceErrors that add a second failure to it.
    enum class Outcome { returned, firstError, refreshFailed, retryFailed };
    struct Case {
        const char* name;
        bool fallback;
        Origin origin;
        Outcome outcome;
        // Whether a fetch command reaches the runner. Offline none does, although the refresh was
        // attempted and is reported as failed.
        bool fetches;
        bool offline = false;
        bool cancelledBefore = false;
        bool cancelledAtFetch = false;
        bool branchElsewhere = false;
        std::string branch = "b";
    };
    // The trailing flags are positional: offline, cancelledBefore, cancelledAtFetch,
    // branchElsewhere, then the branch name. No branch is called "missing", so that row fails
    // without a fetch.
    const Case cases[] = {
        {"retry succeeds", true, Origin::moved, Outcome::returned, true},
        {"no fallback", false, Origin::moved, Outcome::firstError, false},
        {"base did not move", true, Origin::unchanged, Outcome::firstError, true},
        {"retry fails", true, Origin::movedConflicting, Outcome::retryFailed, true},
        {"offline", true, Origin::moved, Outcome::refreshFailed, false, true},
        {"cancelled before", true, Origin::moved, Outcome::firstError, false, false, true},
        {"cancelled during the fetch", true, Origin::moved, Outcome::firstError, true, false, false, true},
        {"branch checked out elsewhere", true, Origin::moved, Outcome::firstError, true, false, false, false,
         true},
        {"branch unreadable", true, Origin::moved, Outcome::firstError, false, false, false, false, false,
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario fresh;
        auto& rig = fresh.rig;
        // colleague.txt leaves shared.txt alone, so b replays cleanly on the new origin; the other
        // case adds shared.txt there too, and the retry conflicts as well.
        if (c.origin == Origin::moved)
            rig.advanceOrigin("colleague.txt", "news\n");
        else if (c.origin == Origin::movedConflicting)
            rig.advanceOrigin("shared.txt", "colleague's\n");
        // git refuses to check out one branch in two worktrees, so the main worktree has to leave
        // b before b gets its own.
        if (c.branchElsewhere) {
            rig.checkout("conflicting");
            rig.addWorktree("b");
        }
        auto hooked = std::make_shared<HookedRunner>(rig.recorded.runner);
        std::stop_source stop;
        if (c.cancelledBefore)
            stop.request_stop();
        // The stop is requested as the fetch is about to start, so the command is still recorded:
        // that row expects a fetch but no retry.
        hooked->before = [&](const std::vector<std::string>& words) {
            if (c.cancelledAtFetch && words.front() == "fetch")
                stop.request_stop();
        };
        auto ops = rig.operations(GitClient(hooked, [&] { return !c.offline; }));
        std::optional<std::string> fallback;
        if (c.fallback)
            fallback = originMainRef;
        // Made anew for each row, so an earlier row's retry message cannot satisfy this one.
        MessageLog log;

        try {
            ops.rebaseStackBranch(c.branch, "conflicting", fresh.oldBase, fallback, rig.path,
                                  stop.get_token());
            EXPECT_EQ(c.outcome, Outcome::returned);
        } catch (const CommandError& error) {
            EXPECT_EQ(c.outcome, Outcome::firstError) << error.what();
            EXPECT_NE(error.command.find("rebase"), std::string::npos) << error.command;
        } catch (const SessionServiceError& error) {
            const auto& text = error.message();
            EXPECT_TRUE(text.starts_with("`git ")) << text;
            auto separator = c.outcome == Outcome::refreshFailed
                                 ? "\nRefreshing the rebase base failed: "
                                 : "\nRebase onto refs/remotes/origin/main failed: ";
            auto at = text.find(separator);
            ASSERT_NE(at, std::string::npos) << text;
            EXPECT_NE(text.substr(0, at).find("rebase"), std::string::npos) << text;
            // Searching from `at` keeps the first failure's words from standing in for the
            // second's. The separator itself has only a capitalised "Rebase" in the retry case, so
            // it does not match either.
            if (c.outcome == Outcome::refreshFailed)
                EXPECT_NE(text.find("fetch", at), std::string::npos) << text;
            else
                EXPECT_NE(text.find("rebase", at), std::string::npos) << text;
        }

        EXPECT_EQ(!rig.commands("fetch").empty(), c.fetches);
        // The row cancelled during the fetch has `fetches` set too, so its fetch time must be
        // stored even though no retry follows.
        EXPECT_EQ(fresh.fetchRecorded(), c.fetches && !c.offline);
        EXPECT_FALSE(rig.rebaseInProgress(rig.path));
        auto retried = log.text().find("Retrying against refs/remotes/origin/main") != std::string::npos;
        EXPECT_EQ(retried, c.outcome == Outcome::returned || c.outcome == Outcome::retryFailed);
        if (c.outcome == Outcome::returned) {
            // b's parent being origin's main shows that only b's own commit was carried over,
            // without the one from "conflicting".
            EXPECT_EQ(rig.git({"rev-parse", "b^"}), rig.git({"rev-parse", originMainRef}));
            EXPECT_EQ(rig.git({"log", "--format=%s", "-1", "b"}), "Ours\n");
        } else {
            EXPECT_EQ(rig.tip("b"), fresh.before) << "the branch is where it was";
        }
    }
}

} // namespace
} // namespace corvanta
