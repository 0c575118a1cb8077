/*
 * Tests the review model against an in-memory worktree, so that each outcome of a run, a stored
 * revision or a reload can be set by hand. A test fills FakeWorktree, builds a model from its
 * operations, calls the model, and then compares the model with the fake. Operations can run off
 * the test's thread, so results that arrive later are awaited or polled for with
 * processEventsUntil. A review counts as current while both its diff fingerprint and its revision
 * match, and the helpers build matching and differing values of each.
 */
#include "CorvantaData/LocalReviews/LocalReviewInput.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace corvanta {
namespace {

using testing::await;
using testing::processEventsUntil;

std::vector<DiffFile> reviewedFiles() {
    using K = DiffLine::Kind;
    return {DiffFile(
        "a.c", {DiffHunk{1, 1, {{K::context, "int a;"}, {K::addition, "int b;"}, {K::addition, "int c;"}}}})};
}

// Has the same path and first line as reviewedFiles() but another addition, so only the content of
// the lines tells the two diffs apart.
std::vector<DiffFile> otherFiles() {
    using K = DiffLine::Kind;
    return {DiffFile("a.c", {DiffHunk{1, 1, {{K::context, "int a;"}, {K::addition, "int z;"}}}})};
}

ReviewThread finding(const std::string& id, std::int64_t line, bool resolved = false) {
    return ReviewThread::make(id, "a.c", line, resolved,
                              {ReviewThreadComment::make("Codex", id + " title\n\nbody")}, std::string());
}

// The fingerprint comes from reviewedFiles() and the default revision is the one FakeWorktree
// starts with. A review made here is thus current until a test shows another diff or sets another
// revision.
LocalReview reviewOf(std::vector<ReviewThread> threads, const std::string& revision = "rev-1") {
    return LocalReview(AgentKind::codexCLI,
                       LocalReviewInput::fingerprint(LocalReviewInput::snapshot(reviewedFiles())), revision,
                       std::move(threads));
}

// Operations over an in-memory stored review, counting what the model asks of them.
struct FakeWorktree {
    // Operations may run on another thread while the test polls, so they lock before they touch
    // the stored review or the revision. The counters are atomic for the same reason.
    std::mutex mutex;
    std::optional<LocalReview> stored;
    std::string revision = "rev-1";
    std::function<LocalReview()> runResult = [] { return reviewOf({finding("R1", 2)}); };
    std::atomic<int> runs = 0;
    std::atomic<int> saves = 0;

    // The lambdas keep a pointer to this object, so it must outlive the model. The tests declare
    // the worktree before the model, which destroys them in the right order.
    LocalReviewModel::Operations operations() {
        LocalReviewModel::Operations made;
        made.load = [this] {
            std::lock_guard lock(mutex);
            return stored;
        };
        made.reviewer = [] { return AgentKind::codexCLI; };
        made.defaultInstructions = [] { return std::string("Default instructions"); };
        // Calls runResult without holding the mutex. A test can then block a run for as long as it
        // likes while storedNow() and the other operations still work.
        made.run = [this](const std::vector<DiffFile>&, const std::string&, AgentKind, const std::string&) {
            ++runs;
            return runResult();
        };
        made.revision = [this] {
            std::lock_guard lock(mutex);
            return revision;
        };
        made.save = [this](const LocalReview& review) {
            std::lock_guard lock(mutex);
            ++saves;
            stored = review;
        };
        // Changes one flag, and only if the stored review is of the same run. For another run or
        // an unknown thread it changes nothing. Either way it returns what is stored now, which
        // lets the model catch up, and it does not count as a save.
        made.setResolved = [this](const std::optional<std::string>& runID, const std::string& threadID,
                                  bool resolved) {
            std::lock_guard lock(mutex);
            if (stored && stored->runID == runID)
                for (auto& thread : stored->threads)
                    if (thread.id == threadID)
                        thread.isResolved = resolved;
            return stored;
        };
        return made;
    }
    std::optional<LocalReview> storedNow() {
        std::lock_guard lock(mutex);
        return stored;
    }
};

// The list is copied into the lambda, so the reader stays usable after the argument is gone.
LocalReviewModel::FilesReader filesReader(std::vector<DiffFile> files) {
    return [files]() -> QCoro::Task<std::vector<DiffFile>> { co_return files; };
}

TEST(LocalReviewModelTest, ANewModelShowsTheStoredReviewItsFailureAndInstructions) {
    testing::application();
    auto failed = reviewOf({});
    failed.failure = "Codex exited with status 1. Open the review log for details.";
    auto instructed = reviewOf({finding("R1", 2)});
    instructed.instructions = "Only security.";
    struct Case {
        std::string name;
        std::optional<LocalReview> stored;
        std::optional<std::string> error;
        std::string instructions;
        bool canPrepare;
    };
    // Only the last case has an unresolved finding, so it is the only one that can be prepared.
    // The failed review carries no findings, and its failure text becomes the model's error.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, "Default instructions", false},
        {"a failed review", failed, failed.failure, "Default instructions", false},
        {"its own instructions", instructed, std::nullopt, "Only security.", true},
    };
    for (const auto& each : cases) {
        FakeWorktree worktree;
        // Must be set before the model is built, because the checks below expect the stored review
        // right after construction, with no events processed.
        worktree.stored = each.stored;
        LocalReviewModel model(worktree.operations());
        EXPECT_EQ(model.review(), each.stored) << each.name;
        EXPECT_EQ(model.error(), each.error) << each.name;
        EXPECT_EQ(model.reviewInstructions(), each.instructions) << each.name;
        EXPECT_FALSE(model.isRunning() || model.isPreparing() || model.isOutdated()) << each.name;
        EXPECT_EQ(model.canPrepare(), each.canPrepare) << each.name;
        // Making the model saves nothing.
        EXPECT_EQ(worktree.saves, 0) << each.name;
    }
}

TEST(LocalReviewModelTest, ASecondStartWhileARunIsUnderWayDoesNothing) {
    testing::application();
    FakeWorktree worktree;
    // Holds the run open: runResult waits on the shared future until the test sets the promise.
    // This works only because the run does not take place on the test's thread.
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto result = reviewOf({finding("R1", 2)});
    worktree.runResult = [gate, result] {
        gate.wait();
        return result;
    };
    LocalReviewModel model(worktree.operations());
    std::vector<LocalReviewModel::Field> seen;
    QObject::connect(&model, &LocalReviewModel::changed,
                     [&](LocalReviewModel::Field field) { seen.push_back(field); });

    auto first = model.start(reviewedFiles(), "");
    EXPECT_TRUE(model.isRunning());
    auto second = model.start(reviewedFiles(), "");
    // Ready at once means that the second call returned without waiting for the first run. The run
    // count checked at the end shows that it started none of its own.
    EXPECT_TRUE(second.isReady());
    // Nothing else changes the diff under review meanwhile.
    auto preparing = model.prepare(std::nullopt, filesReader(reviewedFiles()));
    // The gate is still closed here, so prepare has to refuse straight away. If it waited for the
    // run, this await would never end.
    EXPECT_FALSE(await(std::move(preparing)));
    // Must come before the await below, which otherwise waits for a run that cannot finish.
    release.set_value();
    await(std::move(first));

    EXPECT_EQ(worktree.runs, 1);
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(model.review(), result);
    EXPECT_TRUE(processEventsUntil([&] { return worktree.storedNow() == result; }));
    EXPECT_FALSE(model.isOutdated());
    EXPECT_TRUE(model.canPrepare());
    // One signal for the start and one for the end; the refused second start and the refused
    // prepare add none.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), LocalReviewModel::Field::isRunning), 2);
}

TEST(LocalReviewModelTest, ARunEndsWithTheErrorTheReviewsFailureOrAnOutdatedReview) {
    testing::application();
    auto previous = reviewOf({finding("R1", 2)});
    auto failedReview = reviewOf({});
    failedReview.failure = "The reviewer returned too many findings. Review a smaller scope.";
    struct Case {
        std::string name;
        std::function<LocalReview()> run;
        std::string revisionAfter;
        bool replaced;
        std::optional<std::string> error;
        bool outdated;
    };
    // A run that throws leaves the previous review in place and reports the message. A review that
    // carries a failure is still a result: it replaces the previous one and its failure is shown
    // as the error.
    const std::vector<Case> cases = {
        {"the run cannot take place",
         []() -> LocalReview { throw SessionServiceError("The worktree has no HEAD to review."); }, "rev-1",
         false, "The worktree has no HEAD to review.", false},
        {"the reviewer failed", [&] { return failedReview; }, "rev-1", true, failedReview.failure, false},
        {"the worktree moved on during the run", [] { return reviewOf({finding("R2", 3)}); }, "rev-2", true,
         std::nullopt, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        FakeWorktree worktree;
        worktree.stored = previous;
        worktree.runResult = each.run;
        // Reviews from reviewOf() carry "rev-1", so "rev-2" here makes the finished review
        // outdated although its diff is the one that was passed in.
        worktree.revision = each.revisionAfter;
        LocalReviewModel model(worktree.operations());
        await(model.start(reviewedFiles(), "Commit message"));
        EXPECT_EQ(model.error(), each.error);
        EXPECT_EQ(model.isOutdated(), each.outdated);
        EXPECT_FALSE(model.isRunning());
        if (each.replaced) {
            EXPECT_NE(model.review(), previous);
            EXPECT_TRUE(processEventsUntil([&] { return worktree.storedNow() == model.review(); }));
        } else {
            EXPECT_EQ(model.review(), previous);
            // After a throw there is no new review, so nothing may be written over the stored one.
            EXPECT_EQ(worktree.saves, 0);
        }
    }
}

TEST(LocalReviewModelTest, UpdateComparesTheShownDiffWithTheReviewedOne) {
    testing::application();
    FakeWorktree worktree;
    worktree.stored = reviewOf({finding("R1", 2)});
    LocalReviewModel model(worktree.operations());
    model.update(otherFiles());
    EXPECT_TRUE(model.isOutdated());
    // Being outdated because of the shown diff is not permanent: showing the reviewed diff again
    // clears it.
    model.update(reviewedFiles());
    EXPECT_FALSE(model.isOutdated());

    // Without a review there is nothing to compare with, so no diff can make the model outdated.
    FakeWorktree empty;
    LocalReviewModel none(empty.operations());
    none.update(otherFiles());
    EXPECT_FALSE(none.isOutdated());
}

TEST(LocalReviewModelTest, PrepareOffersThePromptOfTheChosenUnresolvedFindings) {
    testing::application();
    // R1 and R3 are open and R2 is resolved. Asking for R2 therefore offers nothing, while asking
    // without an ID offers the prompt for the open findings.
    auto review = reviewOf({finding("R1", 2), finding("R2", 3, true), finding("R3", 3)});
    struct Case {
        std::optional<std::string> threadID;
        std::optional<std::string> prompt;
    };
    const std::vector<Case> cases = {
        {"R1", review.prompt("R1")},
        {"R2", std::nullopt},
        {std::nullopt, review.prompt(std::nullopt)},
    };
    // Guards the table above: if the prompt for all findings were missing or equal to that of R1,
    // the cases could pass without telling the two requests apart.
    ASSERT_TRUE(review.prompt(std::nullopt));
    EXPECT_NE(review.prompt(std::nullopt), review.prompt("R1"));
    for (const auto& each : cases) {
        FakeWorktree worktree;
        worktree.stored = review;
        LocalReviewModel model(worktree.operations());
        // A marker that shows whether prepare wrote a prompt. For R2 it refuses, and "earlier"
        // must still be there.
        model.setPrompt("earlier");
        bool offered = await(model.prepare(each.threadID, filesReader(reviewedFiles())));
        EXPECT_EQ(offered, each.prompt.has_value()) << each.threadID.value_or("all");
        EXPECT_EQ(model.prompt(), each.prompt.value_or("earlier")) << each.threadID.value_or("all");
        EXPECT_FALSE(model.isPreparing());
    }
}

TEST(LocalReviewModelTest, PrepareRefusesWhenTheCodeMovedOnOrCannotBeRead) {
    testing::application();
    struct Case {
        std::string name;
        std::vector<DiffFile> shown;
        std::string revision;
        bool throws;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"another diff on screen", otherFiles(), "rev-1", false, std::nullopt},
        {"committed since, same diff on screen", reviewedFiles(), "rev-2", false, std::nullopt},
        {"no revision", reviewedFiles(), "rev-1", true, "The worktree has no HEAD to review."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        FakeWorktree worktree;
        worktree.stored = reviewOf({finding("R1", 2)});
        worktree.revision = each.revision;
        auto operations = worktree.operations();
        // Replaced in the copied operations before the model is built, so that the model gets the
        // throwing version.
        if (each.throws)
            operations.revision = []() -> std::string {
                throw SessionServiceError("The worktree has no HEAD to review.");
            };
        LocalReviewModel model(operations);
        EXPECT_FALSE(await(model.prepare(std::nullopt, filesReader(each.shown))));
        EXPECT_EQ(model.prompt(), "");
        EXPECT_EQ(model.error(), each.error);
        // A revision that cannot be read says nothing about the code having moved on, so that case
        // reports an error instead of marking the review outdated.
        EXPECT_EQ(model.isOutdated(), !each.throws);
        EXPECT_FALSE(model.canPrepare());
        // A recorded revision change keeps the review outdated even for the reviewed diff.
        model.update(reviewedFiles());
        // The first case was outdated by its diff alone, so the reviewed diff clears it. In the
        // second the revision is "rev-2", which no diff can undo.
        EXPECT_EQ(model.isOutdated(), each.revision != "rev-1");
    }
}

TEST(LocalReviewModelTest, ToggleFlipsAKnownFindingAndSavesOnlyThen) {
    testing::application();
    FakeWorktree worktree;
    worktree.stored = reviewOf({finding("R1", 2)});
    LocalReviewModel model(worktree.operations());

    // No finding has this ID, so the review must stay as it was.
    model.toggleResolved("R9");
    EXPECT_EQ(model.review(), worktree.stored);
    model.toggleResolved("R1");
    EXPECT_TRUE(model.review()->threads[0].isResolved);
    // R1 is the only finding, so once it is resolved there is nothing left to prepare.
    EXPECT_FALSE(model.canPrepare());
    // Waits for the first change to be stored before the second toggle, so the two writes cannot
    // be mistaken for each other.
    EXPECT_TRUE(processEventsUntil([&] { return worktree.storedNow() == model.review(); }));
    model.toggleResolved("R1");
    EXPECT_TRUE(model.canPrepare());
    EXPECT_TRUE(processEventsUntil([&] { return worktree.storedNow() == model.review(); }));
    EXPECT_FALSE(worktree.storedNow()->threads[0].isResolved);
    // Toggles go through setResolved, which changes a single flag. A save would write the model's
    // whole review over the stored one.
    EXPECT_EQ(worktree.saves, 0);
}

TEST(LocalReviewModelTest, AStaleToggleNeverOverwritesWhatTheAutomationStored) {
    testing::application();
    FakeWorktree worktree;
    auto shown = reviewOf({finding("R1", 2), finding("R2", 3)});
    worktree.stored = shown;
    LocalReviewModel model(worktree.operations());

    // The automation resolved R2 in the stored review; the model still shows it open.
    worktree.stored->threads[1].isResolved = true;
    model.toggleResolved("R1");
    // The model still had R2 open, so the two become equal only when it takes over the review that
    // setResolved returned, with both findings resolved.
    EXPECT_TRUE(processEventsUntil([&] { return model.review() == worktree.storedNow(); }));
    EXPECT_TRUE(worktree.storedNow()->threads[0].isResolved);
    EXPECT_TRUE(worktree.storedNow()->threads[1].isResolved);

    // The automation stored a review of a new run: a toggle on the old one changes nothing stored, and
    // the model shows the new one.
    auto newer = reviewOf({finding("R1", 2)});
    worktree.stored = newer;
    model.toggleResolved("R1");
    EXPECT_TRUE(processEventsUntil([&] { return model.review() == newer; }));
    EXPECT_EQ(worktree.storedNow(), newer);
}

TEST(LocalReviewModelTest, RefreshShowsWhatTheAutomationStored) {
    testing::application();
    FakeWorktree worktree;
    LocalReviewModel model(worktree.operations());
    // Refreshing with nothing stored must be harmless; the refresh after the failed review is
    // stored is the one that brings it in.
    model.refreshAutomation();
    auto failed = reviewOf({});
    failed.failure = "Claude exited with status 2.\nRate limited";
    worktree.stored = failed;
    model.refreshAutomation();
    EXPECT_TRUE(processEventsUntil([&] { return model.review() == failed; }));
    EXPECT_EQ(model.error(), failed.failure);
    worktree.stored = std::nullopt;
    model.refreshAutomation();
    EXPECT_TRUE(processEventsUntil([&] { return !model.review(); }));
    // The error came from the failed review, so it has to go when that review does.
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(worktree.saves, 0);
}

TEST(LocalReviewModelTest, AReloadReadBeforeALaterSaveNeverBringsBackTheOldReview) {
    testing::application();
    FakeWorktree worktree;
    auto old = reviewOf({finding("R1", 2)});
    worktree.stored = old;
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto operations = worktree.operations();
    std::atomic<bool> reading = false;
    // The first load to find the flag false sets it and waits at the gate; a load that finds it
    // true passes straight through. The flag also tells the test that the reload has begun.
    operations.load = [&, gate, load = operations.load] {
        if (reading.exchange(true) == false && gate.valid())
            gate.wait();
        return load();
    };
    // If the flag were false here, a load during construction would wait for a release that comes
    // only later in this test.
    reading = true; // the model's own first read passes
    LocalReviewModel model(operations);
    reading = false;

    model.refreshAutomation();
    // The reload waits to read; the user's newer review is saved after it has read the old one.
    ASSERT_TRUE(processEventsUntil([&] { return reading.load(); }));
    auto newer = reviewOf({finding("R2", 3)});
    // Sets the newer review while the reload is still held at the gate, so the reload's answer is
    // out of date by the time it arrives.
    model.setReview(newer);
    release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return worktree.storedNow() == newer; }));
    // The reload's answer was posted before the save ran; a marker posted now arrives after it.
    bool marked = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { marked = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return marked; }));
    // The late answer has been handled by now, so a model that accepted it would show the old
    // review here.
    EXPECT_EQ(model.review(), newer);
    // Only setReview saves; the reload must not write anything back.
    EXPECT_EQ(worktree.saves, 1);
}

TEST(LocalReviewModelTest, TheStoreKeepsOneModelPerWorktreePath) {
    testing::application();
    FakeWorktree worktree;
    std::vector<std::string> made;
    // The factory records each path it is asked for, so the list shows when a model was built and
    // not merely looked up.
    LocalReviewStore store([&](const std::string& path) {
        made.push_back(path);
        return std::make_unique<LocalReviewModel>(worktree.operations());
    });
    auto* first = &store.model("/w/a");
    EXPECT_EQ(&store.model("/w/a"), first);
    EXPECT_NE(&store.model("/w/b"), first);
    // Three lookups of two paths call the factory twice: the second request for "/w/a" is answered
    // with the model already held.
    EXPECT_EQ(made, (std::vector<std::string>{"/w/a", "/w/b"}));
}

} // namespace
} // namespace corvanta
