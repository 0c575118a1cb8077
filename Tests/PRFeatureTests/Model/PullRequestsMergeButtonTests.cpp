/*
 * Checks the merge button's rules as a table: facts about a pull request and its stack go in, and
 * the title, busy title, enablement and help text come out. A row names just what differs from an
 * open, mergeable, passing pull request outside a stack, which the row type has as its defaults.
 * One loop turns each row into a summary and merge facts and asks the button's static functions,
 * so no model, store or gh takes part. Rows that combine states settle which one wins: draft over
 * queued, queued over automerge, and automerge over a blocker in the stack.
 */
#include "PRFeature/Model/MergeButton.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// One row of the merge state matrix and what the button shows for it.
struct Case {
    // The rows use designated initializers, which C++ wants in the order of declaration, so moving
    // a field here means reordering the rows that name it.
    const char* name;
    std::string state = "OPEN";
    bool draft = false;
    bool queued = false;
    bool automerge = false;
    std::string mergeable = "MERGEABLE";
    std::string checks = "SUCCESS";
    std::string review = "";
    bool stacked = false;
    // Why the stack can't be merged. It disables the merge and is itself the help text, but it
    // leaves a draft's Ready button and the switching off of automerge usable.
    std::optional<std::string> blocker = std::nullopt;
    // Matters only in a stack: the single ready rows leave it false and stay enabled, while a
    // stacked one is disabled and told to open the pull requests below.
    bool linked = false;
    // Also matters only in a stack, where false turns the title into Waiting.
    bool belowReady = false;
    bool queue = false;
    // Expected.
    std::optional<std::string> title;
    std::string busy;
    // Has no default of its own; a row that left it out would expect false.
    bool enabled;
    std::string help;
};

const std::string automergeOn = "Automerge is enabled on GitHub. Click to disable it";
const std::string automergeOff =
    "Ask GitHub to merge when its requirements are met, using its merge queue if required";
const std::string mergeAlone = "Merge or queue this pull request on GitHub";
const std::string mergeStack = "Merge or queue this pull request and every pull request below it";
const std::string openBelow = "Open the pull requests below this one before merging the stack";
const std::string waiting = "Wait for this pull request and every pull request below it to be ready to merge";
// Given as the blocker and wanted as the help, so the row checks that the reason is shown word for
// word.
const std::string blocker = "The branches push to different forks.";

// No title at all, which differs from an empty one; closed and merged pull requests want this.
std::optional<std::string> none;
std::optional<std::string> is(const char* text) {
    return std::string(text);
}

TEST(PullRequestsMergeButton, EveryStateGivesItsTitleBusyTitleEnablementAndHelp) {
    // Ready here means open, MERGEABLE, checks at SUCCESS and no review outstanding. An empty
    // review passes, since none is required, but empty checks do not. A pull request that falls
    // short offers Automerge when it stands alone and a disabled Waiting in a stack. For example,
    // checks at FAILURE with stacked, linked and belowReady set gives Waiting, while PENDING
    // without a stack gives an enabled Automerge. The merge queue changes only the wording, from
    // Merge to Queue, and not the help.
    const std::vector<Case> cases = {
        {.name = "ready, no queue",
         .title = is("Merge"),
         .busy = "Merging",
         .enabled = true,
         .help = mergeAlone},
        {.name = "ready, merge queue",
         .queue = true,
         .title = is("Queue"),
         .busy = "Queueing",
         .enabled = true,
         .help = mergeAlone},
        {.name = "approved",
         .review = "APPROVED",
         .title = is("Merge"),
         .busy = "Merging",
         .enabled = true,
         .help = mergeAlone},
        {.name = "review required",
         .review = "REVIEW_REQUIRED",
         .title = is("Automerge"),
         .busy = "Enabling",
         .enabled = true,
         .help = automergeOff},
        {.name = "changes requested",
         .review = "CHANGES_REQUESTED",
         .title = is("Automerge"),
         .busy = "Enabling",
         .enabled = true,
         .help = automergeOff},
        {.name = "checks pending",
         .checks = "PENDING",
         .title = is("Automerge"),
         .busy = "Enabling",
         .enabled = true,
         .help = automergeOff},
        {.name = "no checks",
         .checks = "",
         .title = is("Automerge"),
         .busy = "Enabling",
         .enabled = true,
         .help = automergeOff},
        {.name = "conflicting",
         .mergeable = "CONFLICTING",
         .title = is("Automerge"),
         .busy = "Enabling",
         .enabled = true,
         .help = automergeOff},
        {.name = "draft and queued",
         .draft = true,
         .queued = true,
         .title = is("Ready"),
         .busy = "Readying",
         .enabled = true,
         .help = "Take this pull request out of draft"},
        {.name = "queued with automerge",
         .queued = true,
         .automerge = true,
         .title = is("Queued"),
         .busy = "Dequeuing",
         .enabled = true,
         .help = "Queued for merging on GitHub. Click to remove it from the queue"},
        {.name = "queued in a stack",
         .queued = true,
         .stacked = true,
         .title = is("Queued"),
         .busy = "Dequeuing",
         .enabled = true,
         .help = "Queued on GitHub. Click to remove this pull request and those above it from the queue"},
        {.name = "automerge on",
         .automerge = true,
         .title = is("Automerge"),
         .busy = "Disabling",
         .enabled = true,
         .help = automergeOn},
        {.name = "automerge on in a blocked stack",
         .automerge = true,
         .stacked = true,
         .blocker = blocker,
         .title = is("Automerge"),
         .busy = "Disabling",
         .enabled = true,
         .help = automergeOn},
        {.name = "closed",
         .state = "CLOSED",
         .title = none,
         .busy = "Waiting",
         .enabled = false,
         .help = mergeAlone},
        {.name = "merged",
         .state = "MERGED",
         .title = none,
         .busy = "Waiting",
         .enabled = false,
         .help = mergeAlone},
        {.name = "stacked draft",
         .draft = true,
         .stacked = true,
         .blocker = blocker,
         .title = is("Ready"),
         .busy = "Readying",
         .enabled = true,
         .help = "Take this pull request out of draft"},
        {.name = "stacked, ready, linked, below ready",
         .stacked = true,
         .linked = true,
         .belowReady = true,
         .title = is("Merge"),
         .busy = "Merging",
         .enabled = true,
         .help = mergeStack},
        {.name = "stacked, ready, queue",
         .stacked = true,
         .linked = true,
         .belowReady = true,
         .queue = true,
         .title = is("Queue"),
         .busy = "Queueing",
         .enabled = true,
         .help = mergeStack},
        {.name = "stacked with a blocker",
         .stacked = true,
         .blocker = blocker,
         .linked = true,
         .belowReady = true,
         .title = is("Merge"),
         .busy = "Merging",
         .enabled = false,
         .help = blocker},
        {.name = "stacked, not linked",
         .stacked = true,
         .belowReady = true,
         .title = is("Merge"),
         .busy = "Merging",
         .enabled = false,
         .help = openBelow},
        {.name = "stacked, below not ready",
         .stacked = true,
         .linked = true,
         .title = is("Waiting"),
         .busy = "Waiting",
         .enabled = false,
         .help = waiting},
        {.name = "stacked, not ready itself",
         .checks = "FAILURE",
         .stacked = true,
         .linked = true,
         .belowReady = true,
         .title = is("Waiting"),
         .busy = "Waiting",
         .enabled = false,
         .help = waiting},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PullRequestSummary summary;
        summary.number = 7;
        summary.state = row.state;
        summary.isDraft = row.draft;
        summary.isQueued = row.queued;
        summary.hasAutomerge = row.automerge;
        summary.mergeable = row.mergeable;
        summary.checks = row.checks;
        summary.reviewDecision = row.review;
        // Filled by position. The last three values are all bool, so swapping two of them would
        // compile and test the wrong fact.
        MergeFacts facts{summary, row.stacked, row.blocker, row.linked, row.belowReady, row.queue};
        EXPECT_EQ(MergeButton::title(facts), row.title);
        EXPECT_EQ(MergeButton::busyTitle(facts), row.busy);
        EXPECT_EQ(MergeButton::isEnabled(facts), row.enabled);
        EXPECT_EQ(MergeButton::help(facts), row.help);
        // Worked out from the row, since nothing but state and draft counts: a queued or blocked
        // pull request can still go back to draft, while a closed one can't.
        EXPECT_EQ(MergeButton::canConvertToDraft(summary), row.state == "OPEN" && !row.draft);
    }
}

TEST(PullRequestsMergeButton, NothingSelectedShowsNoButton) {
    // Default facts hold no pull request. The button has no title then, yet the busy title and the
    // help still give texts, the same ones as for a closed pull request.
    MergeFacts facts;
    EXPECT_EQ(MergeButton::title(facts), std::nullopt);
    EXPECT_EQ(MergeButton::busyTitle(facts), "Waiting");
    EXPECT_FALSE(MergeButton::isEnabled(facts));
    EXPECT_FALSE(MergeButton::isScheduled(facts));
    EXPECT_FALSE(MergeButton::canConvertToDraft(std::nullopt));
    EXPECT_EQ(MergeButton::help(facts), mergeAlone);
}

} // namespace
} // namespace corvanta
