// A feedback loop's local collection through the session service: a real repository with a linked
// worktree in the shared workspace, a real state document, the sudo stand-in and the reviewer
// stand-ins. A reviewer can be held at its answer (a named pipe) to catch a collection while it runs.

#include "CorvantaData/Feedback/LocalFeedback.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaDataTests/LocalReviews/LocalReviewRig.h"
#include "CorvantaDomain/Kit/Utf8.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/Fifo.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanta {
namespace {

using testing::LocalReviewRig;
using testing::readFile;
using testing::writeFile;

// These texts are compared exactly with the record's lastResult, so a change of wording in the
// service has to be made here too.
const std::string readyText = "Local findings are ready";
const std::string noFindingsText = "No local findings";

// Two copies of the record are in play: automation is what the caller passes in, stored() is what
// the document holds. Nothing is stored until storeRecord is called, and a collection's outcome is
// judged by the stored copy.
struct CollectionRig : LocalReviewRig {
    PullRequestAutomation automation;
    // Used for the stored record and for the collector alike. A case that replaces automation must
    // work this out again, or the rig would look up and wait for the wrong record.
    std::string key;
    Worktree tree{"app", repository, "feature", worktree, false};
    std::optional<testing::Fifo> gate;
    bool released = false;

    // Starts with local reviews switched on, a fixed reviewer and one finding ready to be
    // answered, so a case states just what it changes. feedbackState reads without storing.
    CollectionRig() {
        automation = service.feedbackState(repository, worktree, std::nullopt);
        automation.autofixLocalReviews = true;
        automation.reviewer = AgentKind::codexCLI;
        key = PullRequestAutomation::key(automation.url);
        reviewerAnswers(findingsAnswer());
    }
    ~CollectionRig() {
        // A held reviewer is let go so that no task outlives the folders it works in.
        if (gate && !released && service.feedbackCollector->isRunning(key))
            release();
        // Also needed when no gate was used, since a collection started without waiting may still
        // be running. Waiting on a reviewer still held at the pipe would block, hence the release
        // above.
        service.feedbackCollector->wait(key);
    }

    static std::string findingsAnswer() {
        return answer(AgentKind::codexCLI, Json::array({finding("README", 2, "Greets the world")}));
    }

    std::optional<LocalFeedbackCollection> collect(bool wait) {
        return service.collectLocalFeedback(automation, tree, wait);
    }
    // The edit is applied to a copy, so automation keeps its values and the caller's record can
    // differ from the stored one on purpose.
    void storeRecord(const std::function<void(PullRequestAutomation&)>& edit = {}) {
        fixture.store.updatePersisting([&](AppMetadata& metadata) {
            auto stored = automation;
            if (edit)
                edit(stored);
            metadata.pullRequestAutomation[key] = stored;
        });
    }
    // Edits the record in place, as another actor might while a collection runs. It needs a stored
    // record, because at throws when the key is missing.
    void changeStored(const std::function<void(PullRequestAutomation&)>& edit) {
        fixture.store.updatePersisting(
            [&](AppMetadata& metadata) { edit(metadata.pullRequestAutomation.at(key)); });
    }
    std::optional<PullRequestAutomation> stored() const {
        const auto metadata = fixture.store.load();
        const auto found = metadata.pullRequestAutomation.find(key);
        if (found == metadata.pullRequestAutomation.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<LocalReview> storedReview() const { return service.localReview(worktree); }
    std::string revision() const { return service.localReviewRevision(worktree); }
    std::size_t reviewerRuns() const { return sandboxedCommands().size(); }

    // The next reviewer waits for its answer until `release`.
    void holdReviewer() {
        gate.emplace(fixture.sandbox / "answer.fifo");
        answerVariable.emplace("CORVANTA_FAKE_AGENT_OUTPUT", gate->path());
    }
    // Hands the held reviewer its answer once it reads; a reviewer that never comes fails the test
    // instead of hanging it.
    void release() {
        // Set before the attempt, so that after a failed release the destructor does not go
        // through the same wait again.
        released = true;
        int fd = -1;
        testing::eventually([&] {
            // Opening a pipe for writing with O_NONBLOCK fails until some process has it open for
            // reading. Success therefore shows that the reviewer has arrived, and a failed try
            // returns at once instead of blocking.
            fd = open(gate->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        });
        if (fd < 0) {
            ADD_FAILURE() << "the reviewer never read its answer";
            return;
        }
        // Clears O_NONBLOCK again, so the write waits for room in the pipe instead of coming back
        // short.
        fcntl(fd, F_SETFL, 0);
        const auto text = findingsAnswer();
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Closing the only writing end gives the reviewer its end of input; without it, it would
        // keep waiting for more.
        close(fd);
    }
    void awaitCollection() { service.feedbackCollector->wait(key); }
};

// The configuration "codex" matches the reviewer the rig chooses. Together with the current
// revision this makes a collection eligible for reuse. Review and failure are left unset.
LocalFeedbackCollection finishedCollection(const std::string& id, const std::string& revision) {
    return LocalFeedbackCollection{id, revision, "codex", false, std::nullopt, std::nullopt};
}

// What one case leaves, read from the stored record and the state around it.
struct Expected {
    enum class Returned { none, pending, finished } returned;
    // Empty means that nothing was thrown. A thrown message is separate from the failure text kept
    // in the record, and the two may differ.
    std::string error;
    bool recordStored = true;
    std::optional<bool> collectionPending; // none: no collection stored
    std::optional<std::string> failure;
    std::string lastResult;
    std::string pending;
    bool localReviewStored = false;
    std::size_t reviewerRuns = 0;
};

// Each case acts on its own rig, then the test waits for a task that may still run and compares
// the stored record, the saved local review and the number of reviewer starts. When the record is
// not stored, the reviewer still runs once, but its outcome has no record to land in, so nothing
// is returned or saved.
TEST(LocalFeedbackTests, CollectionCasesAsTheStoredRecordShowsThem) {
    using Returned = Expected::Returned;
    struct Case {
        std::string name;
        std::function<std::optional<LocalFeedbackCollection>(CollectionRig&)> act;
        Expected expected;
    };
    const std::vector<Case> cases{
        {"switched off",
         [](CollectionRig& rig) {
             rig.automation.autofixLocalReviews = false;
             rig.storeRecord();
             // Read after storeRecord, so the comparison covers the collect call alone. The
             // recorded commands are cleared for the same reason, as building the rig has already
             // run some.
             const auto document = readFile(rig.fixture.paths.metadataFile);
             rig.fixture.recorded.runner->clear();
             auto result = rig.collect(true);
             EXPECT_EQ(readFile(rig.fixture.paths.metadataFile), document);
             EXPECT_TRUE(rig.fixture.recorded.runner->commands().empty());
             return result;
         },
         {Returned::none, "", true, std::nullopt, std::nullopt, "", ""}},
        {"record not stored",
         [](CollectionRig& rig) { return rig.collect(true); },
         {Returned::none, "", false, std::nullopt, std::nullopt, "", "", false, 1}},
        {"finished collection for the same revision and reviewer is reused",
         [](CollectionRig& rig) {
             // Revision and reviewer both match, so the collection is returned as it is. The
             // marker "kept" would be overwritten if a new run had started, and the expected count
             // of reviewer runs is 0.
             rig.storeRecord([&](PullRequestAutomation& r) {
                 r.collection = finishedCollection("DONE", rig.revision());
                 r.lastResult = "kept";
             });
             auto result = rig.collect(false);
             EXPECT_EQ(result->id, "DONE");
             return result;
         },
         {Returned::finished, "", true, false, std::nullopt, "kept", ""}},
        {"a second call joins the running collection",
         [](CollectionRig& rig) {
             rig.storeRecord();
             // Holding the reviewer keeps the first collection pending for as long as the case
             // needs it, with no dependence on timing.
             rig.holdReviewer();
             const auto first = rig.collect(false);
             EXPECT_TRUE(first && first->isPending);
             // The task moves from gathering to reviewing on its own thread, so either text may be
             // in the record when it is read here.
             const auto pending = rig.stored()->pending;
             EXPECT_TRUE(pending == "Gathering local feedback" || pending == "Reviewing local changes")
                 << pending;
             // Without waiting: the running collection as it stands.
             const auto second = rig.collect(false);
             EXPECT_TRUE(second && second->isPending && second->id == first->id);
             // A waiting call blocks until the reviewer answers, so it needs its own thread while
             // this one releases the reviewer. If it starts late and finds the collection
             // finished, that one is reused, so the id still matches.
             auto waiting = std::async(std::launch::async, [&] { return rig.collect(true); });
             rig.release();
             auto joined = waiting.get();
             EXPECT_EQ(joined->id, first->id);
             EXPECT_EQ(joined->review, rig.storedReview());
             return joined;
         },
         {Returned::finished, "", true, false, std::nullopt, readyText, "", true, 1}},
        {"pending collection that no task runs",
         [](CollectionRig& rig) {
             // The document says pending but the collector has no task for the key, as after a
             // restart. Joining it would mean waiting for a result that cannot come, so the call
             // throws and closes the record as failed.
             rig.storeRecord([&](PullRequestAutomation& r) {
                 // Set so that the check further down, that the loop has stopped, sees a real
                 // change.
                 r.isAutomatic = true;
                 r.collection = finishedCollection("LOST", rig.revision());
                 r.collection->isPending = true;
                 r.pending = "Reviewing local changes";
             });
             auto result = rig.collect(true);
             ADD_FAILURE() << "expected the interruption to be thrown";
             return result;
         },
         {Returned::none, "Review interrupted. Choose Review to retry.", true, false,
          "Feedback collection was interrupted. Choose Review to retry.",
          "Feedback collection was interrupted. Choose Review to retry.", ""}},
        {"late outcome after a newer collection replaced it",
         [](CollectionRig& rig) {
             rig.storeRecord();
             rig.holdReviewer();
             rig.collect(false);
             // The swap happens while the reviewer is held, so the old run is sure to end after
             // it. On finishing, that run finds the id NEWER in place of its own and must drop its
             // outcome, including the local review it would have saved.
             rig.changeStored([&](PullRequestAutomation& r) {
                 r.collection = finishedCollection("NEWER", rig.revision());
                 r.collection->failure = "from the newer run";
                 r.lastResult = "from the newer run";
                 r.pending.clear();
             });
             rig.release();
             rig.awaitCollection();
             EXPECT_EQ(rig.stored()->collection->id, "NEWER");
             return rig.stored()->collection;
         },
         {Returned::finished, "", true, false, "from the newer run", "from the newer run", "", false, 1}},
        {"late outcome after the user cleared the collection",
         [](CollectionRig& rig) {
             rig.storeRecord();
             rig.holdReviewer();
             rig.collect(false);
             // As above, but with no collection left to compare with. A missing collection has to
             // count as replaced, or the late outcome would bring back what the user cleared.
             rig.changeStored([](PullRequestAutomation& r) {
                 r.collection.reset();
                 r.pending.clear();
             });
             rig.release();
             rig.awaitCollection();
             return rig.stored()->collection;
         },
         {Returned::none, "", true, std::nullopt, std::nullopt, "", "", false, 1}},
        {"new revision while the older collection runs",
         [](CollectionRig& rig) {
             rig.storeRecord();
             rig.holdReviewer();
             const auto first = rig.collect(false);
             // The added line gives the worktree a new revision while the first collection still
             // belongs to the old one.
             writeFile(rig.worktree + "/README", "hello\nworld\nagain\n");
             // Another revision: nothing starts beside the running collection.
             EXPECT_EQ(rig.collect(false), std::nullopt);
             rig.release();
             rig.awaitCollection();
             // The late outcome keeps its findings but is marked as failed, since they describe
             // code that has changed. The review is saved with its one thread, and the reviewer
             // has run once in all.
             const auto outcome = rig.stored()->collection;
             EXPECT_EQ(outcome->id, first->id);
             EXPECT_EQ(outcome->review, rig.storedReview());
             EXPECT_EQ(outcome->review->threads.size(), 1u);
             return outcome;
         },
         {Returned::finished, "", true, false, "The code changed while gathering feedback. Gather it again.",
          "The code changed while gathering feedback. Gather it again.", "", true, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionRig rig;
        std::optional<LocalFeedbackCollection> returned;
        std::string error;
        try {
            returned = c.act(rig);
        } catch (const SessionServiceError& thrown) {
            error = thrown.message();
        }
        // Some cases return while their task still runs; reading the record before it ends would
        // give varying results.
        rig.awaitCollection();
        const auto& e = c.expected;
        EXPECT_EQ(error, e.error);
        switch (e.returned) {
        case Returned::none:
            EXPECT_EQ(returned, std::nullopt);
            break;
        case Returned::pending:
        case Returned::finished:
            ASSERT_TRUE(returned);
            EXPECT_EQ(returned->isPending, e.returned == Returned::pending);
            break;
        }
        const auto stored = rig.stored();
        // Asserted and not just expected, because the lines below read through the optional
        // values.
        ASSERT_EQ(stored.has_value(), e.recordStored);
        if (stored) {
            ASSERT_EQ(stored->collection.has_value(), e.collectionPending.has_value());
            if (stored->collection) {
                EXPECT_EQ(stored->collection->isPending, *e.collectionPending);
                EXPECT_EQ(stored->collection->failure, e.failure);
            }
            EXPECT_EQ(stored->lastResult, e.lastResult);
            EXPECT_EQ(stored->pending, e.pending);
            // Whatever ended the collection, the loop is not left running on a lost one.
            if (e.error.size()) {
                EXPECT_FALSE(stored->isAutomatic);
                EXPECT_EQ(stored->loopResult, FeedbackLoopResult::failed);
            }
        }
        EXPECT_EQ(rig.storedReview().has_value(), e.localReviewStored);
        EXPECT_EQ(rig.reviewerRuns(), e.reviewerRuns);
    }
}

// These runs all end with a finished collection, even when the reviewer fails or cannot be
// started: the failure is put in the collection and not thrown. A review can be present beside a
// failure, as when the reviewer exits with status 3.
TEST(LocalFeedbackTests, FinishedCollectionsCarryTheOutcomeOfTheRun) {
    struct Case {
        std::string name;
        std::function<void(CollectionRig&)> arrange;
        bool reviewed;
        std::optional<std::string> failureStart; // none: no failure
        std::string lastResult;                  // empty: the failure's own text
        std::size_t reviewerRuns;
    };
    // The reviewer runs when something differs from the base. Writing README back to "hello"
    // leaves no difference, so that case ends with no findings and no run, while a committed
    // change still counts although the worktree has nothing uncommitted.
    const std::vector<Case> cases{
        {"uncommitted findings", [](CollectionRig&) {}, true, std::nullopt, readyText, 1},
        {"committed changes only",
         [](CollectionRig& rig) {
             rig.fixture.sandbox.git(rig.worktree, {"commit", "-q", "-am", "Say hello to the world"});
         },
         true, std::nullopt, readyText, 1},
        {"nothing changed since the base",
         [](CollectionRig& rig) { writeFile(rig.worktree + "/README", "hello\n"); }, false, std::nullopt,
         noFindingsText, 0},
        {"reviewer found nothing",
         [](CollectionRig& rig) {
             rig.reviewerAnswers(LocalReviewRig::answer(AgentKind::codexCLI, Json::array()));
         },
         true, std::nullopt, noFindingsText, 1},
        {"reviewer failed", [](CollectionRig& rig) { rig.reviewerAnswers("", 3); }, true,
         "Codex exited with status 3.", "", 1},
        {"branch switched under the worktree", [](CollectionRig& rig) { rig.tree.branch = "elsewhere"; },
         false, "The checked-out branch changed before gathering feedback.", "", 0},
        {"worktree outside the shared workspace",
         [](CollectionRig& rig) {
             const auto outsider = rig.fixture.sandbox / "outsider";
             rig.fixture.sandbox.git(rig.repository, {"worktree", "add", "-q", "-b", "outsider", outsider});
             writeFile(outsider + "/README", "changed\n");
             // The record belongs to one worktree, so the tree, the automation and the key are all
             // replaced together. This worktree lies outside the shared workspace, and the launch
             // fails before a reviewer runs.
             rig.tree = Worktree{"app", rig.repository, "outsider", outsider, false};
             rig.automation = rig.service.feedbackState(rig.repository, outsider, std::nullopt);
             rig.automation.autofixLocalReviews = true;
             rig.automation.reviewer = AgentKind::codexCLI;
             rig.key = PullRequestAutomation::key(rig.automation.url);
         },
         false, "`launch in ", "", 0},
        {"stored review of the same revision and reviewer",
         [](CollectionRig& rig) {
             // Same revision and same reviewer, so this saved review is used in place of a run.
             // Its one thread is why the result reads as ready with 0 reviewer runs.
             LocalReview earlier(AgentKind::codexCLI, "snapshot", rig.revision(),
                                 {ReviewThread::make("E1", "README", 2, false,
                                                     {ReviewThreadComment::make("Codex", "Earlier")})});
             rig.service.saveLocalReview(earlier, rig.worktree);
         },
         true, std::nullopt, readyText, 0},
        {"stored review but the user asked to review again",
         [](CollectionRig& rig) {
             // This saved review has no threads, so reusing it would report no findings. The
             // expected ready text can come just from a new run, whose answer holds one finding.
             LocalReview earlier(AgentKind::codexCLI, "snapshot", rig.revision(), {});
             rig.service.saveLocalReview(earlier, rig.worktree);
             rig.automation.repeatLocalReview = true;
         },
         true, std::nullopt, readyText, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionRig rig;
        // Arranged before the record is stored, so changes to automation or key reach the document
        // as well as the call.
        c.arrange(rig);
        rig.storeRecord();

        const auto returned = rig.collect(true);

        ASSERT_TRUE(returned);
        const auto stored = rig.stored();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->collection, returned);
        EXPECT_FALSE(returned->isPending);
        // Read from rig.tree and not rig.worktree, because one case points the tree at another
        // folder.
        EXPECT_EQ(returned->revision, rig.service.localReviewRevision(rig.tree.path));
        EXPECT_EQ(returned->configuration, "codex");
        EXPECT_EQ(returned->review.has_value(), c.reviewed);
        if (c.failureStart) {
            ASSERT_TRUE(returned->failure);
            // The rest of a failure text can depend on the run, so the cases give its beginning,
            // and the full text is then compared with lastResult.
            EXPECT_TRUE(returned->failure->starts_with(*c.failureStart)) << *returned->failure;
            EXPECT_EQ(stored->lastResult, *returned->failure);
        } else {
            EXPECT_EQ(returned->failure, std::nullopt);
            EXPECT_EQ(stored->lastResult, c.lastResult);
        }
        EXPECT_EQ(stored->pending, "");
        // The request to review again is used up by the run; left set, it would force a new review
        // at each later collection.
        EXPECT_FALSE(stored->repeatLocalReview);
        EXPECT_EQ(stored->feedbackWorktreePath, rig.tree.path);
        // Holds for cases without a review too: both sides are then empty, so a run that reviewed
        // nothing must not save one.
        EXPECT_EQ(rig.service.localReview(rig.tree.path), returned->review);
        EXPECT_EQ(rig.reviewerRuns(), c.reviewerRuns);
    }
}

TEST(LocalFeedbackTests, CommittedChangesReachTheReviewerWithTheirMessages) {
    CollectionRig rig;
    rig.fixture.sandbox.git(rig.worktree, {"commit", "-q", "-am", "Greet everyone"});
    // A new file that was not added to git. Together with the commit before it, the prompt has to
    // cover the commit message, the committed line "world" and the name of the untracked file.
    writeFile(rig.worktree + "/NOTES", "later\n");
    rig.storeRecord();

    rig.collect(true);

    const auto prompt = readFile(rig.record + ".stdin");
    EXPECT_NE(prompt.find("Greet everyone"), std::string::npos);
    EXPECT_NE(prompt.find("world"), std::string::npos);
    EXPECT_NE(prompt.find("NOTES"), std::string::npos);
    // Git's hardened words: no external diff or text conversion the repository could name.
    bool sawDiff = false;
    for (const auto& words : rig.fixture.recorded.runner->gitWords())
        if (!words.empty() && words[0] == "diff") {
            sawDiff = true;
            EXPECT_NE(std::find(words.begin(), words.end(), "--no-ext-diff"), words.end());
            EXPECT_NE(std::find(words.begin(), words.end(), "--no-textconv"), words.end());
        }
    // Without this the loop above would pass even if no diff had been run.
    EXPECT_TRUE(sawDiff);
}

// The bytes ff and fe cannot occur in UTF-8, and c3 must be followed by a continuation byte, which
// 28 is not. Output like this has to be repaired before it is stored, because it ends up in the
// failure, the comments and the JSON state file.
TEST(LocalFeedbackTests, ReviewerOutputThatIsNotUtf8IsStoredAsValidText) {
    struct Case {
        std::string name;
        std::string output;
        int status;
    };
    const std::vector<Case> cases{
        {"failing reviewer", "broken \xff\xfe output\n", 1},
        {"answer with bad bytes",
         "{\"findings\":[{\"path\":\"README\",\"line\":2,\"title\":\"bad \xc3\x28 title\",\"body\":\"x\"}]}",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionRig rig;
        rig.reviewerAnswers(c.output, c.status);
        rig.storeRecord();

        const auto returned = rig.collect(true);

        ASSERT_TRUE(returned && returned->review);
        EXPECT_EQ(returned->failure.has_value(), c.status != 0);
        EXPECT_TRUE(utf8::isValid(returned->failure.value_or("")));
        for (const auto& thread : returned->review->threads)
            for (const auto& comment : thread.comments)
                EXPECT_TRUE(utf8::isValid(comment.body));
        ASSERT_TRUE(returned->review->output);
        EXPECT_TRUE(utf8::isValid(*returned->review->output));
        // ef bf bd is U+FFFD, the replacement character. Finding it shows that bad bytes were
        // replaced and not silently dropped, which would also have given valid text.
        EXPECT_NE(returned->review->output->find("\xef\xbf\xbd"), std::string::npos);
        const auto stored = rig.stored();
        EXPECT_TRUE(utf8::isValid(stored->lastResult));
        // Checks the whole file, so a field not looked at above cannot carry bad bytes into it
        // either.
        EXPECT_TRUE(utf8::isValid(readFile(rig.fixture.paths.metadataFile)));
    }
}

} // namespace
} // namespace corvanta
