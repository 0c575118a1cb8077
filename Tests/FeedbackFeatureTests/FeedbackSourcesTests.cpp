// The feedback sources: their status texts, their writes through the control, their locking and the
// arrangement of the two groups.

#include "FeedbackFeature/Configuration/FeedbackSourceArrangement.h"
#include "FeedbackFeature/Configuration/FeedbackSourceGroup.h"
#include "FeedbackFeature/Configuration/FeedbackSources.h"
#include "FeedbackFeature/Configuration/LocalReviewConfigurationView.h"
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"
#include "FeedbackFeatureTests/FeedbackControlRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using Kind = AutofixAttempt::Kind;
using Change = std::function<void(PullRequestAutomation&)>;

// Shared by the summaries and by the key under which the rig looks up the stored record, so both
// refer to the same pull request.
const std::string url = "https://github.com/acme/app/pull/7";

// The first threads are the open ones: reviewWith(2, 1) gives T0 and T1 open and T2 resolved. A
// failure can be combined with any number of threads.
LocalReview reviewWith(int open, int resolved, std::optional<std::string> failure = std::nullopt) {
    LocalReview review;
    for (int index = 0; index < open + resolved; ++index) {
        ReviewThread thread;
        thread.id = "T" + std::to_string(index);
        thread.isResolved = index >= open;
        review.threads.push_back(thread);
    }
    review.failure = std::move(failure);
    return review;
}

// An empty conclusion stands for a check without a verdict, whether it is still running or has
// completed.
AutofixCheck check(std::string name, std::string status, std::string conclusion) {
    AutofixCheck made;
    made.name = std::move(name);
    made.status = std::move(status);
    made.conclusion = std::move(conclusion);
    return made;
}

// Without checks the summary describes an open pull request whose check results are not known,
// which is a different state from an empty set of checks.
PullRequestSummary summary(std::optional<AutofixChecks> checks = std::nullopt) {
    PullRequestSummary made;
    made.number = 7;
    made.url = url;
    made.state = "OPEN";
    made.headCommit = "h1";
    made.autofixChecks = std::move(checks);
    return made;
}

// The counts are given separately from the checks in the summary, so a case can set either without
// the other.
FeedbackAvailability availability(std::map<Kind, std::int64_t> counts, std::optional<PullRequestSummary> read,
                                  bool matchingHead = true) {
    FeedbackAvailability made;
    made.counts = std::move(counts);
    made.summary = std::move(read);
    made.hasMatchingHead = matchingHead;
    return made;
}

// The cases follow the order of precedence: a review under way, the source being off, a failed
// review, the ready findings, and last whether any stored review exists. Several cases satisfy
// more than one rule on purpose, to show which one wins.
TEST(FeedbackSourcesTest, LocalStatusIsTheFirstRuleThatApplies) {
    const Change on = [](PullRequestAutomation& r) { r.autofixLocalReviews = true; };
    const Change off = [](PullRequestAutomation&) {};
    const Change pending = [](PullRequestAutomation& r) {
        r.collection = LocalFeedbackCollection{};
        r.collection->isPending = true;
    };
    FeedbackAvailability ready;
    ready.localReview = reviewWith(2, 1);
    FeedbackAvailability readyOne;
    // One open thread among four, so the text must be singular and must not count the three
    // resolved ones.
    readyOne.localReview = reviewWith(1, 3);
    FeedbackAvailability readyNone;
    readyNone.localReview = reviewWith(0, 2);
    FeedbackAvailability notReady; // counts read, but no local review among them
    notReady.counts[Kind::checks] = 2;

    struct Case {
        const char* name;
        Change change;
        std::optional<FeedbackAvailability> available;
        // The stored review is separate from the one inside the availability. Finding counts come
        // from the availability; the stored one supplies the failure, and without a ready review
        // it decides between "Not reviewed" and "Review again".
        std::optional<LocalReview> review;
        bool reviewing;
        std::string status;
    };
    const std::vector<Case> cases{
        {"a manual review starting, even with the source off", off, ready, reviewWith(1, 0), true,
         "Reviewing\u2026"},
        {"a pending collection, even with the source off", pending, std::nullopt, std::nullopt, false,
         "Reviewing\u2026"},
        {"the source off", off, ready, reviewWith(2, 0), false, ""},
        {"a failed review, even with findings counted", on, ready, reviewWith(0, 0, "reviewer crashed"),
         false, "Review failed"},
        {"ready findings, resolved ones not counted", on, ready, reviewWith(2, 1), false, "2 findings"},
        {"one ready finding", on, readyOne, reviewWith(1, 3), false, "1 finding"},
        {"a ready review without open findings", on, readyNone, std::nullopt, false, "No findings"},
        {"never reviewed", on, notReady, std::nullopt, false, "Not reviewed"},
        {"a stored review that is not ready", on, notReady, reviewWith(3, 0), false, "Review again"},
        {"no availability read yet", on, std::nullopt, reviewWith(3, 0), false, "Review again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Number 0 means there is no pull request; the local status does not depend on one.
        PullRequestAutomation record("/r", 0, "local:/w");
        c.change(record);
        EXPECT_EQ(FeedbackSources::localStatus(record, c.available, c.review, c.reviewing), c.status);
    }
}

TEST(FeedbackSourcesTest, RemoteStatusFollowsThePullRequestChecksAndCounts) {
    // Five required names give the denominator of "2/5 required jobs finished". "docs" is never
    // reported by any check below and still counts towards the five.
    const std::set<std::string> required{"build", "lint", "test", "e2e", "docs"};
    // Two distinct finished checks: "build" reported twice, "lint" failed; "test" completed without a
    // verdict and "e2e" still running do not count.
    const auto incomplete =
        AutofixChecks{required,
                      {check("build", "COMPLETED", "SUCCESS"), check("lint", "COMPLETED", "FAILURE"),
                       check("build", "COMPLETED", "SUCCESS"), check("test", "COMPLETED", ""),
                       check("e2e", "IN_PROGRESS", "")}};
    // Every required check has finished, so the text moves on to the failures. Their number comes
    // from the availability's counts and not from this list: with a count of 2 the text is "2
    // failed jobs" although only one check is listed.
    const auto complete = AutofixChecks{{"build"}, {check("build", "COMPLETED", "FAILURE")}};
    const auto withChecks = [](AutofixChecks checks) { return summary(std::move(checks)); };

    struct Case {
        const char* name;
        std::int64_t number;
        Kind kind;
        bool selected;
        // A missing availability and one without a summary both read as loading, even if the
        // latter already has counts.
        std::optional<FeedbackAvailability> available;
        std::string status;
    };
    const std::vector<Case> cases{
        {"no pull request, selected", 0, Kind::checks, true, availability({}, summary()), "Open a PR first"},
        {"no pull request, not selected", 0, Kind::githubReview, false, std::nullopt, "Open a PR first"},
        {"not selected", 7, Kind::checks, false, availability({{Kind::checks, 2}}, summary()), ""},
        {"nothing read yet", 7, Kind::githubReview, true, std::nullopt, "Loading\u2026"},
        {"read without a pull request", 7, Kind::reviews, true,
         availability({{Kind::reviews, 1}}, std::nullopt), "Loading\u2026"},
        {"heads differ", 7, Kind::checks, true, availability({}, summary(), false),
         "Local and GitHub heads differ"},
        {"bot comments of every bot", 7, Kind::githubReview, true,
         availability({{Kind::copilot, 1}, {Kind::codeRabbit, 2}, {Kind::reviews, 5}}, summary()),
         "3 comments"},
        {"one bot comment", 7, Kind::githubReview, true, availability({{Kind::githubReview, 1}}, summary()),
         "1 comment"},
        {"no bot comments", 7, Kind::githubReview, true, availability({{Kind::reviews, 4}}, summary()),
         "No eligible comments"},
        {"no check picture", 7, Kind::checks, true, availability({{Kind::checks, 3}}, summary()),
         "Waiting for required checks"},
        {"checks still running", 7, Kind::checks, true, availability({}, withChecks(incomplete)),
         "2/5 required jobs finished"},
        {"one failed job", 7, Kind::checks, true, availability({{Kind::checks, 1}}, withChecks(complete)),
         "1 failed job"},
        {"two failed jobs", 7, Kind::checks, true, availability({{Kind::checks, 2}}, withChecks(complete)),
         "2 failed jobs"},
        {"no required failures", 7, Kind::checks, true,
         availability({{Kind::reviews, 2}}, withChecks(complete)), "No required failures"},
        {"one reviewer comment", 7, Kind::reviews, true, availability({{Kind::reviews, 1}}, summary()),
         "1 comment"},
        {"reviewer comments", 7, Kind::reviews, true, availability({{Kind::reviews, 12}}, summary()),
         "12 comments"},
        {"no reviewer comments", 7, Kind::reviews, true, availability({{Kind::copilot, 3}}, summary()),
         "No eligible comments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the number varies between cases. With 0 the request to open a pull request appears
        // even for a source that is not selected, so that rule precedes the selection.
        PullRequestAutomation record("/r", c.number, url);
        EXPECT_EQ(FeedbackSources::remoteStatus(record, c.kind, c.selected, c.available), c.status);
    }
}

// A control over the pull request's record on a private state document.
struct SourcesRig : FeedbackControlRig {
    // Local-only is switched off so that the GitHub group exists. Passing std::nullopt keeps the
    // group but leaves it without a pull request.
    FeedbackControlInputs pullRequestInputs(std::optional<PullRequestSummary> read = summary()) const {
        auto made = inputs();
        made.localOnly = false;
        made.summary = std::move(read);
        return made;
    }
    PullRequestAutomation stored(const std::string& key = PullRequestAutomation::key(url)) {
        // Loads the document anew on each call, so a test sees what was written and not what a
        // view holds. The lookup throws if no record has been stored under the key.
        return metadata.load().pullRequestAutomation.at(key);
    }
    // Writes through a service of its own, as a change from outside the control would arrive, and
    // then posts the notification. Views built earlier follow only once events are processed, so
    // callers wait before checking them.
    void changePullRequestRecord(const Change& change) {
        auto made = service();
        made.updateFeedback(made.feedbackState(repository, worktree, summary()), change);
        UtilityTabTarget::pullRequestCacheChanged(*store);
    }
};

void choose(QComboBox* picker, int index) {
    ASSERT_TRUE(picker);
    // Emitting the signal by hand would reach the handler even on a disabled picker, so the
    // enabled state is checked first. A failed assertion leaves only this helper, and the calling
    // test carries on.
    ASSERT_TRUE(picker->isEnabled());
    picker->setCurrentIndex(index);
    // Setting the index from code does not emit activated in Qt, which reports user choices only,
    // so the signal has to follow explicitly.
    emit picker->activated(index);
}

TEST(FeedbackSourcesTest, WithoutAPullRequestOnlyTheLocalSourceCanBeChosen) {
    SourcesRig rig;
    FeedbackControl control(rig.operations(), rig.pullRequestInputs(std::nullopt), rig.defaults);
    FeedbackSources sources(control, rig.defaults, [] {});
    // The control's state takes number 0 from the missing summary, the same value that the status
    // texts treat as no pull request.
    ASSERT_EQ(control.state().number, 0);

    for (const auto* title : {"Required CI", "Automated reviews"}) {
        SCOPED_TRACE(title);
        EXPECT_FALSE(sources.toggle(title)->isEnabled());
        EXPECT_EQ(sources.status(title)->fullText(), "Open a PR first");
    }
    EXPECT_FALSE(sources.toggle("Private reviewers")->isEnabled());
    // This source has a reason of its own, which is shown instead of the request to open a pull
    // request.
    EXPECT_EQ(sources.status("Private reviewers")->fullText(), "Private repository required");
    EXPECT_FALSE(sources.picker("Requested reviewer")->isEnabled());
    EXPECT_FALSE(sources.picker("GitHub rounds")->isEnabled());
    EXPECT_TRUE(sources.toggle("Local AI")->isEnabled());
    EXPECT_FALSE(sources.picker("Local rounds")->isEnabled()) << "the local source is off";
}

TEST(FeedbackSourcesTest, ChoicesWriteTheStoredRecordAndTheRepositoryDefaults) {
    SourcesRig rig;
    FeedbackControl control(rig.operations(), rig.pullRequestInputs(), rig.defaults);
    FeedbackSources sources(control, rig.defaults, [] {});
    // Must come before the first click. Building the control and the sources may read the state
    // but must not create a record in it.
    EXPECT_TRUE(rig.metadata.load().pullRequestAutomation.empty()) << "showing stores nothing";

    sources.toggle("Local AI")->click();
    // The write is checked straight after the click, without waiting. Only the widgets catch up
    // later, hence the waits on the pickers that follow.
    EXPECT_TRUE(rig.stored().autofixLocalReviews);
    // The rounds picker is usable only while its source is on, and choose() below rejects a
    // disabled picker.
    ASSERT_TRUE(processEventsUntil([&] { return sources.picker("Local rounds")->isEnabled(); }));
    EXPECT_EQ(sources.status("Local AI")->fullText(), "Not reviewed");

    for (const auto* title : {"Local rounds", "GitHub rounds"}) {
        auto* picker = sources.picker(title);
        ASSERT_EQ(picker->count(), 3) << title;
        // Item index n stands for n + 1 rounds, which is why the choices below store one more than
        // the index they pass.
        EXPECT_EQ(picker->itemText(0), "1 round");
        EXPECT_EQ(picker->itemText(2), "3 rounds");
    }
    // The limit below is read through an optional, so its absence before the choice and its
    // presence afterwards are both asserted.
    ASSERT_FALSE(rig.stored().localRounds);
    // Index 1 is "2 rounds", so the stored limit becomes 2.
    choose(sources.picker("Local rounds"), 1);
    ASSERT_TRUE(rig.stored().localRounds) << "choosing a local limit creates the local rounds";
    EXPECT_EQ(rig.stored().localRounds->limit, 2);

    ASSERT_TRUE(processEventsUntil([&] { return sources.picker("Local reviewer")->isEnabled(); }));
    choose(sources.picker("Local reviewer"), 1);
    EXPECT_EQ(rig.stored().reviewer, AgentKind::codexCLI);
    // The configuration view follows the same record as the picker, but only after the change has
    // been delivered.
    ASSERT_TRUE(
        processEventsUntil([&] { return sources.reviewConfiguration()->reviewer() == AgentKind::codexCLI; }));
    auto service = rig.service();
    PullRequestSummary next = summary();
    // A different number and address, so no record exists yet for this pull request and the
    // reviewer has to come from the repository's defaults.
    next.number = 8;
    next.url = "https://github.com/acme/app/pull/8";
    EXPECT_EQ(service.feedbackState(rig.repository, rig.worktree, next).reviewer, AgentKind::codexCLI)
        << "the next new record of the repository starts with the same reviewer";

    sources.toggle("Required CI")->click();
    EXPECT_TRUE(rig.stored().autofixCI);
    ASSERT_TRUE(processEventsUntil([&] {
        return sources.status("Required CI")->fullText() == "Loading\u2026";
    })) << "no availability has been read";
    // Index 2 stores a limit of 3, and index 0 then brings it back to 1, so the limit can be
    // lowered as well as raised.
    choose(sources.picker("GitHub rounds"), 2);
    EXPECT_EQ(rig.stored().roundLimit, 3);
    choose(sources.picker("GitHub rounds"), 0);
    EXPECT_EQ(rig.stored().roundLimit, 1);

    // The second click deselects the source. Its status must become empty instead of staying at
    // the loading text.
    sources.toggle("Required CI")->click();
    ASSERT_TRUE(processEventsUntil([&] { return sources.status("Required CI")->fullText().isEmpty(); }))
        << "deselecting empties the status at once";
}

TEST(FeedbackSourcesTest, SwitchingBotsOffKeepsTheBotInEffect) {
    SourcesRig rig;
    // Stored before the control is built, so the sources start from a record that uses only the
    // older CodeRabbit field.
    rig.changePullRequestRecord([](PullRequestAutomation& r) { r.codeRabbitEnabled = true; });
    // Taken after the record was prepared, so the later comparison covers only what the click
    // changes.
    const auto defaultsBefore = rig.metadata.load().repositoryFeedbackDefaults;
    FeedbackControl control(rig.operations(), rig.pullRequestInputs(), rig.defaults);
    FeedbackSources sources(control, rig.defaults, [] {});
    EXPECT_TRUE(sources.toggle("Automated reviews")->isChecked());
    EXPECT_EQ(sources.picker("Requested reviewer")->currentText(), "CodeRabbit");

    sources.toggle("Automated reviews")->click();
    const auto record = rig.stored();
    EXPECT_FALSE(record.autofixBots());
    // Clearing the bot flags would lose which bot was in use, so it is kept here as the
    // preference. The repository defaults must stay as they were.
    EXPECT_EQ(record.preferredReviewBot, ReviewBot::codeRabbit);
    EXPECT_EQ(rig.metadata.load().repositoryFeedbackDefaults, defaultsBefore);
    // Waits for the refresh first; before it, the picker would still show the old text whether or
    // not the preference was kept.
    ASSERT_TRUE(processEventsUntil([&] { return !sources.picker("Requested reviewer")->isEnabled(); }));
    EXPECT_EQ(sources.picker("Requested reviewer")->currentText(), "CodeRabbit");
}

TEST(FeedbackSourcesTest, ARunningLoopLocksEveryControlAndAFailedWriteSnapsBack) {
    SourcesRig rig;
    // Local, CI and bot sources are all on, so the pickers that depend on a source have no reason
    // to be disabled other than the running loop.
    rig.changePullRequestRecord([](PullRequestAutomation& r) {
        r.autofixLocalReviews = true;
        r.autofixCI = true;
        r.autofixCopilot = true;
    });
    FeedbackControl control(rig.operations(), rig.pullRequestInputs(), rig.defaults);
    FeedbackSources sources(control, rig.defaults, [] {});
    EXPECT_TRUE(sources.picker("Requested reviewer")->isEnabled());

    // Starting the loop from outside shows that the lock follows the stored record and not an
    // action in these widgets.
    rig.changePullRequestRecord([](PullRequestAutomation& r) { r.isAutomatic = true; });
    ASSERT_TRUE(processEventsUntil([&] { return !sources.toggle("Local AI")->isEnabled(); }));
    for (const auto* title : {"Required CI", "Automated reviews", "Private reviewers"})
        EXPECT_FALSE(sources.toggle(title)->isEnabled()) << title;
    for (const auto* title : {"Local rounds", "Local reviewer", "Requested reviewer", "GitHub rounds"})
        EXPECT_FALSE(sources.picker(title)->isEnabled()) << title;
    EXPECT_FALSE(sources.reviewConfiguration()->isEnabled());

    // The controls must be usable again before the failing click, as a disabled box would ignore
    // it and the test would show nothing.
    rig.changePullRequestRecord([](PullRequestAutomation& r) { r.isAutomatic = false; });
    ASSERT_TRUE(processEventsUntil([&] { return sources.toggle("Local AI")->isEnabled(); }));
    // A state document that cannot be replaced: its folder became a file.
    std::filesystem::remove_all(rig.folder / "state");
    { std::ofstream(rig.folder / "state") << "x"; }
    // CI was stored as selected, so this click clears the box. The write then fails, the control
    // has a message to show, and the box has to return to checked.
    sources.toggle("Required CI")->click();
    EXPECT_FALSE(control.message().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return sources.toggle("Required CI")->isChecked(); }))
        << "the box shows the stored value again";
}

TEST(FeedbackSourcesTest, GroupsStandSideBySideOnlyWhenBothFitTheirMinimumWidth) {
    struct Case {
        const char* name;
        int width, first, second;
        bool sideBySide;
    };
    const std::vector<Case> cases{
        {"exactly two minimum widths and the spacing", 528, 100, 100, true},
        {"one point short", 527, 100, 100, false},
        {"a group wider than the minimum", 568, 300, 100, true},
        {"a group too wide for its share", 560, 300, 260, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each group needs the larger of 260 and its own width, and the spacing of 8 is added: 260
        // + 260 + 8 = 528 fits exactly. With a first group of 300 the sum is 568, so 568 fits and
        // 560 does not. The width need not be split equally.
        EXPECT_EQ(FeedbackSourceArrangement::fitsSideBySide(c.width, 260, 8, c.first, c.second),
                  c.sideBySide);
    }

    SourcesRig rig;
    FeedbackControl control(rig.operations(), rig.pullRequestInputs(), rig.defaults);
    FeedbackSources sources(control, rig.defaults, [] {});
    sources.show();
    // The narrowest width at which two groups of minimum width stand side by side; the checks
    // below lie on either side of it.
    const int rowWidth = 2 * FeedbackSources::minimumGroupWidth + FeedbackSources::spacing;
    const auto at = [&](int width) {
        // The height depends on the arrangement, so it is asked for anew at each width.
        sources.resize(width, sources.heightForWidth(width));
        processEventsUntil([] { return true; });
    };

    at(rowWidth + 60);
    EXPECT_TRUE(sources.isSideBySide());
    const auto local = sources.localGroup()->geometry();
    const auto github = sources.githubGroup()->geometry();
    EXPECT_EQ(local.top(), github.top()) << "top-aligned";
    // QRect::right() is the last pixel inside the rectangle, not the edge after it, so one more is
    // taken off to get the gap. bottom() works the same way in the stacked check below.
    EXPECT_EQ(github.left() - local.right() - 1, FeedbackSources::spacing);
    EXPECT_GE(local.width(), FeedbackSources::minimumGroupWidth);
    EXPECT_GE(github.width(), FeedbackSources::minimumGroupWidth);

    // One pixel short of the limit is enough to stack the groups, and each then takes the full
    // width.
    at(rowWidth - 1);
    EXPECT_FALSE(sources.isSideBySide());
    EXPECT_EQ(sources.githubGroup()->geometry().top(),
              sources.localGroup()->geometry().bottom() + 1 + FeedbackSources::spacing)
        << "the local group first";
    EXPECT_EQ(sources.githubGroup()->width(), rowWidth - 1);
    EXPECT_GT(sources.heightForWidth(rowWidth - 1), sources.heightForWidth(rowWidth + 60));
    // If the hint kept both minimum widths, a parent layout could never make the view narrow
    // enough to stack.
    EXPECT_LT(sources.minimumSizeHint().width(), rowWidth) << "stacked, the groups lose their minimum width";
}

TEST(FeedbackSourcesTest, LocalOnlyShowsTheLocalGroupAlone) {
    SourcesRig rig;
    // Uses the rig's plain inputs, without the override that switches local-only off.
    FeedbackControl control(rig.operations(), rig.inputs(), rig.defaults);
    FeedbackSources sources(control, rig.defaults, [] {});
    EXPECT_FALSE(sources.githubGroup());
    // A source of the absent group is looked up as null instead of as a disabled box, so callers
    // in this mode must check before using it.
    EXPECT_FALSE(sources.toggle("Required CI"));
    EXPECT_TRUE(sources.toggle("Local AI")->isEnabled());
}

} // namespace
} // namespace corvanta::testing
