// The feedback control's derived values and its actions over the stored record.

#include "FeedbackFeatureTests/FeedbackControlRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Change = std::function<void(PullRequestAutomation&)>;

// Several conditions can hold at once, and the user sees one reason, so the order matters. Cases
// that set two or more conditions prove it: a running loop, a pushed commit, the caller's reason,
// then busy work, with a fix outstanding ahead of a closed pull request. The remaining cases cover
// the choice of sources.
TEST(FeedbackControlTest, StartReasonIsTheFirstConditionThatHolds) {
    const std::string running = "Stop the current loop before starting another.";
    const std::string pushed = "Wait for GitHub to confirm the push.";
    const std::string busy = "Wait for the current review or copy to finish.";
    const std::string outstanding = "A fix is outstanding. Stop the loop to cancel this cycle.";
    const std::string closed = "Autofix requires an open PR.";
    const std::string privateOnly = "Private reviewers require a confirmed private repository.";
    const std::string noSource = "Select a feedback source to start a loop.";
    const std::string callers = "Select the checked-out branch to start a loop.";
    const Change local = [](PullRequestAutomation& r) { r.autofixLocalReviews = true; };
    const auto also = [](Change first, Change second) {
        // Captures both changes by value, since the returned function is called long after the
        // parameters are gone.
        return [=](PullRequestAutomation& r) {
            first(r);
            second(r);
        };
    };
    // Takes the conditions by value, so the shared ones below stay without a caller's reason for
    // the cases that use them alone.
    const auto withCaller = [&](FeedbackStartConditions c) {
        c.loopUnavailableReason = callers;
        return c;
    };
    FeedbackStartConditions none;
    FeedbackStartConditions closedPR;
    // Any source is selected in the cases that use this, so the closed pull request is what holds
    // the start.
    closedPR.summaryState = "MERGED";
    FeedbackStartConditions copying;
    copying.isCopying = true;
    FeedbackStartConditions screenBusy;
    screenBusy.reviewIsBusy = true;
    FeedbackStartConditions confirmedPrivate;
    confirmedPrivate.privateReviewersAvailable = true;

    struct Case {
        const char* name;
        Change change;
        FeedbackStartConditions conditions;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {"a running loop wins over everything",
         also(local,
              [](PullRequestAutomation& r) {
                  // Sets a pushed commit and an outstanding fix as well, while the conditions add
                  // a closed pull request and the caller's reason. All of them would hold the
                  // start, so the result shows that the running loop is asked first.
                  r.isAutomatic = true;
                  r.pushedCommit = "abc";
                  r.attempt = AutofixAttempt{};
              }),
         withCaller(closedPR), running},
        {"a pushed commit comes before the caller's reason",
         also(local, [](PullRequestAutomation& r) { r.pushedCommit = "abc"; }), withCaller(copying), pushed},
        {"the caller's reason unchanged, before busy work", local, withCaller(copying), callers},
        {"a copy running", local, copying, busy},
        {"the screen's own review running", local, screenBusy, busy},
        {"a pending collection",
         also(local,
              [](PullRequestAutomation& r) {
                  // The optional must be filled before its field is set, since going through an
                  // empty optional is undefined.
                  r.collection = LocalFeedbackCollection{};
                  r.collection->isPending = true;
              }),
         closedPR, busy},
        {"a finished collection does not hold the start",
         also(local,
              [](PullRequestAutomation& r) {
                  // The collection is there but no longer pending, so what counts is the flag and
                  // not the presence of a collection.
                  r.collection = LocalFeedbackCollection{};
                  r.collection->isPending = false;
              }),
         none, std::nullopt},
        {"an outstanding fix before a closed pull request",
         also(local, [](PullRequestAutomation& r) { r.attempt = AutofixAttempt{}; }), closedPR, outstanding},
        {"a merged pull request", local, closedPR, closed},
        {"private reviewers alone on an unconfirmed repository",
         [](PullRequestAutomation& r) { r.autofixReviews = true; }, none, privateOnly},
        {"private reviewers alone on a confirmed private repository",
         [](PullRequestAutomation& r) { r.autofixReviews = true; }, confirmedPrivate, std::nullopt},
        {"private reviewers with checks",
         [](PullRequestAutomation& r) {
             // Checks are a source that needs no private repository, so the loop can start with
             // them even though the repository is unconfirmed.
             r.autofixReviews = true;
             r.autofixCI = true;
         },
         none, std::nullopt},
        {"private reviewers with CodeRabbit",
         [](PullRequestAutomation& r) {
             // CodeRabbit beside the private reviewers has the same effect as checks: one source
             // without the privacy condition is enough.
             r.autofixReviews = true;
             r.codeRabbitEnabled = true;
         },
         none, std::nullopt},
        {"bots alone", [](PullRequestAutomation& r) { r.autofixCopilot = true; }, none, std::nullopt},
        {"no source", [](PullRequestAutomation&) {}, none, noSource},
        {"CodeRabbit switched off counts as no source",
         [](PullRequestAutomation& r) { r.codeRabbitEnabled = false; }, none, noSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so no change leaks into the next one.
        PullRequestAutomation record("/r", 4, "https://github.com/o/r/pull/4");
        c.change(record);
        // The static form takes the record and the conditions as arguments, so the whole table
        // runs without a control, a store or events.
        EXPECT_EQ(FeedbackControl::startUnavailableReason(record, c.conditions), c.reason);
    }
}

// Compares the values asked for directly, which are right at once after a change in the store,
// with the toolbar's tooltip, which follows when events have been handled.
TEST(FeedbackControlTest, ReadsTheStoredRecordOnEveryUse) {
    FeedbackControlRig rig;
    auto inputs = rig.inputs();
    inputs.loopUnavailableReason = "Select the checked-out branch to start a loop.";
    FeedbackControl control(rig.operations(), inputs, rig.defaults);
    // The rig's record has no source selected either, so this also shows that the caller's reason
    // comes before the missing source.
    EXPECT_EQ(control.startUnavailableReason(), inputs.loopUnavailableReason);
    EXPECT_EQ(control.currentActivity(), "Not started");
    EXPECT_TRUE(rig.metadata.load().pullRequestAutomation.empty()) << "showing stores nothing";

    // Written from outside the control. The next two checks run without handling events, so they
    // would fail if the control answered from a remembered record.
    rig.changeLocalRecord([](PullRequestAutomation& r) { r.isAutomatic = true; });
    EXPECT_EQ(control.startUnavailableReason(), "Stop the current loop before starting another.");
    EXPECT_TRUE(control.inputsLocked());
    ASSERT_TRUE(processEventsUntil([&] { return control.button()->toolTip().contains("Running"); }));
    EXPECT_EQ(control.button()->toolTip().toStdString(),
              "Autofix feedback loop \u00B7 Running \u00B7 Waiting for the next feedback refresh");

    // The screen's own review takes over the activity text although the record still says that the
    // loop runs.
    inputs.reviewIsBusy = true;
    control.setInputs(inputs);
    EXPECT_EQ(control.currentActivity(), "Review in progress");
    // No events are awaited here: new inputs redraw the tooltip within the call.
    EXPECT_EQ(control.button()->toolTip().toStdString(), "Autofix feedback loop \u00B7 Review in progress");
}

// The id is what tells one reload's subject from another, so whatever should cause a new reload
// has to appear in it.
TEST(FeedbackControlTest, RefreshIDNamesThePullRequestItsHeadTheCounterAndThePopover) {
    FeedbackControlRig rig;
    auto inputs = rig.inputs();
    FeedbackControl control(rig.operations(), inputs, rig.defaults);
    // The parts are joined by "#": the worktree in place of a missing pull request, an empty head,
    // the counter 0 and the closed popover. The empty head is why two signs stand together.
    EXPECT_EQ(control.refreshID(), rig.worktree + "##0#false");
    PullRequestSummary summary;
    summary.url = "https://github.com/o/r/pull/4";
    summary.headCommit = "abc";
    inputs.summary = summary;
    control.setInputs(inputs);
    // Moves the counter from 0 to 1, the third part of the id below; the new inputs alone changed
    // the first two.
    UtilityTabTarget::pullRequestCacheChanged(*rig.store);
    EXPECT_EQ(control.refreshID(), "https://github.com/o/r/pull/4#abc#1#false");
}

// A stored update returns true and moves the counter once. A failed one returns false, puts the
// store's error in the message and does not throw.
TEST(FeedbackControlTest, UpdateWritesTheStoredRecordOrShowsTheStoreFailure) {
    FeedbackControlRig rig;
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    ASSERT_TRUE(control.update([](PullRequestAutomation& r) { r.autofixLocalReviews = true; }));
    EXPECT_EQ(rig.generation(), 1);
    EXPECT_TRUE(control.state().autofixLocalReviews);
    // The update created the record, as a control that is merely shown stores none.
    EXPECT_EQ(rig.metadata.load().pullRequestAutomation.size(), 1u);

    // A state document that cannot be replaced: its folder became a file.
    std::filesystem::remove_all(rig.folder / "state");
    { std::ofstream(rig.folder / "state") << "x"; }
    EXPECT_FALSE(control.update([](PullRequestAutomation& r) { r.autofixCI = true; }));
    EXPECT_FALSE(control.message().isEmpty());
    EXPECT_EQ(rig.generation(), 1) << "a failed write leaves the counter alone";
}

// Runs start, review and copy, each once with success and once with failure, and compares what
// they leave behind. Start and review move the counter even when they fail, since the record may
// have changed on the way; copy does not change the record and leaves the counter at 0.
TEST(FeedbackControlTest, ActionsSetTheirMessageAndFlagsAndMoveTheCounter) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(FeedbackControl&)> action;
        std::optional<std::string> failure;
        QString message;
        std::int64_t generationAfter;
        bool showsFindings;
        // Has a default so that just the two copy cases have to name it.
        bool copies = false;
    };
    const auto start = [](FeedbackControl& c) { return c.startLoop(); };
    const auto review = [](FeedbackControl& c) { return c.review(); };
    const auto copy = [](FeedbackControl& c) { return c.copy(); };
    const std::vector<Case> cases{
        {"a start keeps the earlier message", start, std::nullopt, "earlier", 1, false},
        {"a failed start shows its error and still moves the counter", start, "No signer", "No signer", 1,
         false},
        {"a review opens the findings and clears the message", review, std::nullopt, "", 1, true},
        {"a failed review shows its error", review, "Reviewer crashed", "Reviewer crashed", 1, false},
        {"a copy says so and leaves the counter", copy, std::nullopt, "Copied all available feedback", 0,
         false, true},
        {"a failed copy shows its error", copy, "Nothing to copy", "Nothing to copy", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackControlRig rig;
        rig.failure = c.failure;
        FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
        // An earlier failure, shown until the next action replaces it.
        std::filesystem::remove_all(rig.folder / "state");
        { std::ofstream(rig.folder / "state") << "x"; }
        // The change does nothing, but the write is still tried and fails, which gives the control
        // a message. As a failed write leaves the counter alone, the cases still count from 0.
        control.update([](PullRequestAutomation&) {});
        // The file has to be removed before the folder can be created under the same name, and the
        // folder must be back so that the action meets a working store.
        std::filesystem::remove(rig.folder / "state");
        std::filesystem::create_directories(rig.folder / "state");
        const QString earlier = control.message();
        ASSERT_FALSE(earlier.isEmpty());
        // Text is put there first, so that a failed copy can be seen to have emptied the
        // clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("older text"));

        await(c.action(control));
        // The word "earlier" in the table is a marker for the message saved above, whose wording
        // comes from the failed write and is not fixed here.
        EXPECT_EQ(control.message(), c.message == "earlier" ? earlier : c.message);
        EXPECT_EQ(rig.generation(), c.generationAfter);
        EXPECT_EQ(control.showsFindings(), c.showsFindings);
        // All three flags must be down after a failure as well, or the control would stay locked.
        EXPECT_FALSE(control.isStarting() || control.isReviewing() || control.isCopying());
        if (c.copies) {
            // For a failed copy the clipboard is empty, not "older text": it is cleared before the
            // text is collected, so old content cannot be pasted as if it were the feedback.
            EXPECT_EQ(QGuiApplication::clipboard()->text(),
                      c.failure ? QString() : QString("Fix these findings"))
                << "the clipboard is cleared first";
        }
    }
}

// Parameters live in the coroutine's frame; a capturing lambda's captures would not outlive the call.
QCoro::Task<> startAndMark(FeedbackControl* control, bool* done) {
    auto starting = control->startLoop();
    co_await starting;
    *done = true;
}

// The first start is held at the gate while a second one is asked for. The second must return
// without calling the operation.
TEST(FeedbackControlTest, StartPressedTwiceStartsOnce) {
    FeedbackControlRig rig;
    rig.startGate = std::make_shared<Gate>();
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    bool firstDone = false;
    auto first = startAndMark(&control, &firstDone);
    // Waits for the worker to reach the gate, so the second press falls surely within the first
    // start.
    ASSERT_TRUE(processEventsUntil([&] { return rig.starts == 1; }));
    EXPECT_TRUE(control.isStarting());
    EXPECT_TRUE(control.inputsLocked());
    // The gate is still closed here. Had this call begun a start of its own, it would wait at the
    // gate as well instead of returning.
    await(control.startLoop());
    rig.startGate->release();
    ASSERT_TRUE(processEventsUntil([&] { return firstDone; }));
    // The count is read after the first start has finished, so a second call that was merely
    // delayed by it would show too.
    EXPECT_EQ(rig.starts, 1);
    EXPECT_FALSE(control.isStarting());
}

// The control tells failures apart by their id. A new id opens the popover; another change to the
// same failure, or its removal, does not open it again after the user closed it.
TEST(FeedbackControlTest, AFailedPushOpensThePopoverOncePerFailure) {
    FeedbackControlRig rig;
    int presented = 0;
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    // Counts the requests to show the popover, which the state of isPresented alone would not
    // reveal if one came twice.
    control.setPopoverPresenter([&](FeedbackControl&) { ++presented; });
    const auto fail = [&](const std::string& id) {
        rig.changeLocalRecord([&](PullRequestAutomation& r) {
            // Fills the optional first, which also resets the fields left from an earlier failure.
            r.failedPush = FailedAutofixPush{};
            r.failedPush->id = id;
            r.failedPush->message = "rejected";
        });
    };

    fail("A");
    ASSERT_TRUE(processEventsUntil([&] { return control.isPresented(); }));
    EXPECT_EQ(presented, 1);
    // The reload is allowed to end before the popover is closed, so it does not run into the next
    // steps.
    ASSERT_TRUE(processEventsUntil([&] { return !control.isLoading(); })) << "opening reloads";
    control.setPresented(false);
    // Changes a field of the failure but keeps the id "A", so the record differs while the failure
    // is the same.
    rig.changeLocalRecord([](PullRequestAutomation& r) { r.failedPush->retryRequested = true; });
    EXPECT_FALSE(control.isPresented()) << "the same failure does not open it again";

    // A different id with the same message counts as a new failure and brings the second
    // presentation.
    fail("B");
    ASSERT_TRUE(processEventsUntil([&] { return control.isPresented(); }));
    EXPECT_EQ(presented, 2);
    control.setPresented(false);
    rig.changeLocalRecord([](PullRequestAutomation& r) { r.failedPush.reset(); });
    EXPECT_FALSE(control.isPresented()) << "a cleared failure opens nothing";
    EXPECT_EQ(presented, 2);
}

// Here the failure is in the store before the control is built, so there is no change to react to
// and the constructor has to look for it.
TEST(FeedbackControlTest, AFailedPushAlreadyRecordedOpensThePopoverAtFirstDisplay) {
    FeedbackControlRig rig;
    rig.changeLocalRecord([](PullRequestAutomation& r) {
        r.failedPush = FailedAutofixPush{};
        r.failedPush->id = "A";
    });
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    // Already true without any events handled and before anyone could show a popover.
    EXPECT_TRUE(control.isPresented());
    int presented = 0;
    // The presenter arrives after the popover was asked for, so setting it has to call it at once;
    // otherwise the request would be lost.
    control.setPopoverPresenter([&](FeedbackControl&) { ++presented; });
    EXPECT_EQ(presented, 1);
}

// While closed, a counter change starts no reload. Opening starts one, which finds the pull
// request and then reads the privacy answer and the availability for it.
TEST(FeedbackControlTest, ReloadRunsOnlyWhileShownAndReadsThePullRequestOfTheBranch) {
    FeedbackControlRig rig;
    auto ops = rig.operations();
    PullRequestSummary found;
    found.number = 9;
    found.url = "https://github.com/o/r/pull/9";
    // Refers to the local summary, which is declared before the control and so outlives it.
    ops.feedbackSummary = [&](const std::string&, const std::string&) {
        return std::optional<PullRequestSummary>(found);
    };
    auto inputs = rig.inputs();
    inputs.localOnly = false;
    FeedbackControl control(std::move(ops), inputs, rig.defaults);
    // The inputs name no pull request, so until a reload finds one the state has the number 0.
    EXPECT_EQ(control.state().number, 0);
    UtilityTabTarget::pullRequestCacheChanged(*rig.store);
    EXPECT_EQ(control.reloadsStarted(), 0) << "no reading while the popover is closed";
    // Loading means that no first reload has ended yet, so it is true even though nothing is being
    // read.
    EXPECT_TRUE(control.isLoading());

    control.setPresented(true);
    ASSERT_TRUE(processEventsUntil([&] { return !control.isLoading(); }));
    EXPECT_EQ(control.reloadsStarted(), 1);
    // The number comes from the summary found by the reload, as the inputs were never changed.
    EXPECT_EQ(control.state().number, 9) << "the control follows the branch's pull request";
    EXPECT_TRUE(control.privateReviewersAvailable());
    ASSERT_TRUE(control.available());
    EXPECT_EQ(control.available()->itemCount(), 2);
    EXPECT_TRUE(control.message().isEmpty());
}

TEST(FeedbackControlTest, ALocalRecordAsksNoPrivacyQuestion) {
    FeedbackControlRig rig;
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    control.setPresented(true);
    ASSERT_TRUE(processEventsUntil([&] { return !control.isLoading(); }));
    EXPECT_FALSE(control.privateReviewersAvailable());
    EXPECT_EQ(rig.privacyQuestions, 0);
}

// The steps of a reload run in order and the first error ends the pass: its text becomes the
// message, and the later availability is not read.
TEST(FeedbackControlTest, AFailedReloadStepShowsItsErrorAndEndsThePass) {
    FeedbackControlRig rig;
    auto ops = rig.operations();
    // The return type must be written out, because a lambda that does nothing but throw would be
    // deduced to return void.
    ops.feedbackSummary = [](const std::string&, const std::string&) -> std::optional<PullRequestSummary> {
        throw std::runtime_error("gh: not logged in");
    };
    auto inputs = rig.inputs();
    inputs.localOnly = false;
    FeedbackControl control(std::move(ops), inputs, rig.defaults);
    control.setPresented(true);
    // Loading ends with a failed pass too, otherwise this wait would not succeed.
    ASSERT_TRUE(processEventsUntil([&] { return !control.isLoading(); }));
    EXPECT_EQ(control.message(), "gh: not logged in");
    EXPECT_FALSE(control.isReading());
    EXPECT_FALSE(control.available()) << "the pass ended before the availability";
    EXPECT_EQ(rig.availabilityReads, 0);
}

// Two passes overlap: the first is held in its availability read while a counter change starts the
// second. The first then ends late, with a value or an error, and may do no more than count itself
// as finished.
TEST(FeedbackControlTest, AReloadCancelledByACounterChangeSetsOnlyWhatItMust) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const auto& c :
         {Case{"its availability arrives late", false}, Case{"its availability fails late", true}}) {
        SCOPED_TRACE(c.name);
        FeedbackControlRig rig;
        auto gate = std::make_shared<Gate>();
        auto ops = rig.operations();
        auto reads = std::make_shared<std::atomic<int>>(0);
        ops.availableFeedback = [gate, reads, fails = c.fails](const PullRequestAutomation&) {
            // The increment is atomic and gives each call its own number, although the calls come
            // from different workers. The first waits and then gives 7 or throws, the second gives
            // 3 at once.
            if (++*reads == 1) {
                gate->open.wait();
                if (fails)
                    throw std::runtime_error("late failure");
                return FeedbackControlRig::availability(7);
            }
            return FeedbackControlRig::availability(3);
        };
        FeedbackControl control(std::move(ops), rig.inputs(), rig.defaults);
        control.setPresented(true);
        // The first pass must be at the gate before the counter moves, or the change could cancel
        // it before it read anything and the second pass would get the held call.
        ASSERT_TRUE(processEventsUntil([&] { return *reads == 1; }));

        UtilityTabTarget::pullRequestCacheChanged(*rig.store);
        ASSERT_TRUE(processEventsUntil([&] { return control.reloadsStarted() == 2 && *reads == 2; }));
        // The second pass alone decides whether the control is reading; the first one, still at
        // the gate, no longer counts.
        ASSERT_TRUE(processEventsUntil([&] { return !control.isReading(); }));
        ASSERT_TRUE(control.available());
        EXPECT_EQ(control.available()->itemCount(), 3);

        // Two passes have started and one has finished. A cancelled pass is counted when its held
        // call returns, not when it is cancelled.
        EXPECT_EQ(control.reloadsFinished(), 1);
        gate->release();
        // Waiting for the count of 2 makes sure that the late result has arrived, so the checks
        // below see whether it had an effect.
        ASSERT_TRUE(processEventsUntil([&] { return control.reloadsFinished() == 2; }));
        EXPECT_FALSE(control.isReading());
        EXPECT_EQ(control.available()->itemCount(), 3) << "the late result is dropped";
        EXPECT_TRUE(control.message().isEmpty()) << "a cancelled pass shows no error";
        EXPECT_FALSE(control.isLoading());
    }
}

} // namespace
} // namespace corvanta::testing
