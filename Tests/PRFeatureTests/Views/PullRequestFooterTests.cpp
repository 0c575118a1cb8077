/*
 * Pins down which buttons the footer shows for a given model, with their titles, enablement and
 * tooltips, and also its status line and copy menu. The table tests build a fresh rig per case,
 * arrange the model and only then create the footer, so they read its first look and need no
 * waiting. The tests of later changes alter the model or a setting under a living footer and run
 * the event loop until the result appears. Helpers flatten the buttons into one line of text, so a
 * missing or extra button fails just as a wrong title does.
 */
#include "CorvantaData/Platform/AppSettings.h"
#include "PRFeatureTests/Views/PullRequestFooterRig.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <functional>

namespace corvanta::testing {
namespace {

using Control = PullRequestFooterView::Control;
using RebaseNeed = PullRequestsModel::RebaseNeed;
using Arrange = std::function<void(PullRequestsModel&)>;

// The order here is the order of the names in the text from `shown`, and so in every expected
// string. A control without an entry would go unnoticed by those comparisons, so a new one needs a
// line here.
const std::vector<std::pair<Control, std::string>>& controlNames() {
    static const std::vector<std::pair<Control, std::string>> names{
        {Control::rebase, "rebase"},
        {Control::restack, "restack"},
        {Control::push, "push"},
        {Control::pushStack, "pushStack"},
        {Control::draftForOpening, "draft"},
        {Control::open, "open"},
        {Control::cancelEdit, "cancel"},
        {Control::saveEdit, "save"},
        {Control::backToDraft, "backToDraft"},
        {Control::merge, "merge"},
    };
    return names;
}

// Every control shown, leading to trailing: its name, its title and " off" when it is disabled.
std::string shown(const PullRequestFooterView& footer) {
    std::string line;
    for (const auto& [which, name] : controlNames()) {
        auto* button = footer.control(which);
        // Null means the footer has no such button in its present look; a button that is there but
        // disabled is still listed, with " off".
        if (!button)
            continue;
        if (!line.empty())
            line += " | ";
        line += name + ":" + titleOf(button).toStdString() + (button->isEnabled() ? "" : " off");
    }
    return line;
}

// Gives a marker text for an absent button, so a comparison fails readably and a polling loop can
// call this while the footer is replacing its buttons.
std::string help(const PullRequestFooterView& footer, Control which) {
    auto* button = footer.control(which);
    return button ? button->toolTip().toStdString() : "<not shown>";
}

// Ready to merge: with no merge queue and no branch action running, the footer offers Draft and
// Merge for it. Cases spoil one field to reach the other titles.
PullRequestSummary openOne(std::int64_t number = 7) {
    auto summary = listed(number);
    summary.mergeable = "MERGEABLE";
    summary.checks = "SUCCESS";
    summary.reviewDecision = "APPROVED";
    return summary;
}

// The listed branch's facts as a push-ready branch has them.
void signedBranch(PullRequestsModel& model, RebaseNeed need, std::int64_t commits) {
    // The tip is signed whatever `need` says, so the case that passes RebaseNeed::sign gets its
    // "Sign" title from the need and not from the tip. `commits` is the number after the push
    // arrow.
    model.setTipSignature(PullRequestsModel::TipSignature::signed_);
    model.setRebaseNeed(need);
    model.setCommitsAboveBase(commits);
}

// The loaded flag is what brings up Draft and Open when nothing is selected: the cases that skip
// this helper expect neither. The default title is there because a blank one dims both.
void composing(PullRequestsModel& model, std::string title = "Teach the parser about tabs") {
    model.setHasLoaded(true);
    model.setPrTitle(std::move(title));
}

// Puts the same summary in the list and in the selection, so the selected pull request is one the
// model also lists.
void selecting(PullRequestsModel& model, PullRequestSummary summary) {
    model.setHasLoaded(true);
    model.setSummaries({summary});
    model.setSelected(summary);
}

TEST(PullRequestFooter, ControlsTitlesAndEnablementFollowTheModel) {
    // `copies` tells whether the footer has its copy controls; it is true for the cases that
    // select a pull request, a closed one included, and false for the rest.
    struct Case {
        const char* name;
        std::optional<std::int64_t> aheadOfUpstream;
        std::int64_t behindDefault;
        Arrange arrange;
        std::string expected;
        bool copies = false;
    };
    const std::vector<Case> cases{
        {"no pull request, branch on origin: Draft and Open", 0, 3,
         [](auto& m) {
             // Two different counts meet here. The arrow shows the 2 commits above the base, while
             // enablement follows the 0 commits ahead of the upstream, which gives "Push ↑2 off".
             // The 3 behind the default branch appear as "Rebase ↓3".
             signedBranch(m, RebaseNeed::rebase, 2);
             composing(m);
         },
         "rebase:Rebase ↓3 | push:Push ↑2 off | draft:Draft | open:Open"},
        {"unpushed commits dim the composer", 2, 0,
         [](auto& m) {
             // Now the 2 commits are ahead of the upstream, so Push is live and Draft and Open
             // wait for it.
             signedBranch(m, RebaseNeed::nothing, 2);
             composing(m);
         },
         "rebase:Rebase off | push:Push ↑2 | draft:Draft off | open:Open off"},
        {"pushed by this tab", 2, 0,
         [](auto& m) {
             // The row still counts 2 commits ahead, yet the recorded pushed tip outweighs it and
             // the composer is live again. OpenDimmingAndHelp sets that tip alone to the same
             // effect.
             signedBranch(m, RebaseNeed::nothing, 2);
             m.setPushedTip(PullRequestsModel::PushedTip{"feature", "0123"});
             m.setFinished(PullRequestsModel::Finished{{BranchOutcome::pushed}, "feature"});
             composing(m);
         },
         "rebase:Rebase off | push:Pushed off | draft:Draft | open:Open"},
        {"only signing needed: no count", 0, 3, [](auto& m) { signedBranch(m, RebaseNeed::sign, 0); },
         "rebase:Sign | push:Push off"},
        {"rebased by this tab", 0, 3,
         [](auto& m) {
             // The row is still 3 behind, but with no rebase needed the arrow is dropped, and the
             // finished outcome supplies the done word on a disabled button.
             signedBranch(m, RebaseNeed::nothing, 0);
             m.setFinished(PullRequestsModel::Finished{{BranchOutcome::rebased}, "feature"});
         },
         "rebase:Rebased off | push:Push off"},
        {"a branch action running", 2, 3,
         [](auto& m) {
             // A running action disables both buttons but leaves their counts standing. The row is
             // 2 ahead with 1 commit above the base, and the arrow shows the 1.
             signedBranch(m, RebaseNeed::rebase, 1);
             m.setIsBranchActionRunning(true);
         },
         "rebase:Rebase ↓3 off | push:Push ↑1 off"},
        {"open pull request ready to merge", 0, 0, [](auto& m) { selecting(m, openOne()); },
         "rebase:Rebase off | push:Push off | backToDraft:Draft | merge:Merge", true},
        {"draft pull request", 0, 0,
         [](auto& m) {
             // For a draft the last button turns into Ready, and the button back to draft is gone
             // since there is nothing to go back from.
             auto summary = openOne();
             summary.isDraft = true;
             selecting(m, summary);
         },
         "rebase:Rebase off | push:Push off | merge:Ready", true},
        {"queued pull request", 0, 0,
         [](auto& m) {
             auto summary = openOne();
             // Queued stays enabled: the expected text has no " off" after it.
             summary.isQueued = true;
             selecting(m, summary);
         },
         "rebase:Rebase off | push:Push off | backToDraft:Draft | merge:Queued", true},
        {"pull request waiting for checks", 0, 0,
         [](auto& m) {
             auto summary = openOne();
             summary.checks = "PENDING";
             selecting(m, summary);
         },
         "rebase:Rebase off | push:Push off | backToDraft:Draft | merge:Automerge", true},
        {"merge queue", 0, 0,
         [](auto& m) {
             // The queue is a fact of the model and not of the summary, so the same ready pull
             // request reads Queue instead of Merge.
             m.setHasMergeQueue(true);
             selecting(m, openOne());
         },
         "rebase:Rebase off | push:Push off | backToDraft:Draft | merge:Queue", true},
        {"back to draft refused while a branch action runs", 0, 0,
         [](auto& m) {
             selecting(m, openOne());
             // Only the way back to draft is held up by the running action; Merge stays enabled.
             m.setIsBranchActionRunning(true);
         },
         "rebase:Rebase off | push:Push off | backToDraft:Draft off | merge:Merge", true},
        {"closed pull request", 0, 0, [](auto& m) { selecting(m, listed(7, "CLOSED")); },
         "rebase:Rebase off | push:Push off | draft:Draft off | open:Open off", true},
        {"editing: Cancel and Save, no merge button", 0, 0,
         [](auto& m) {
             selecting(m, openOne());
             // Matches the number of the selected pull request. Cancel and Save then take the
             // place of both the draft and the merge button.
             m.setEditingNumber(7);
             m.setPrTitle("A better title");
         },
         "rebase:Rebase off | push:Push off | cancel:Cancel | save:Save", true},
        {"editing a title of spaces and tabs", 0, 0,
         [](auto& m) {
             selecting(m, openOne());
             m.setEditingNumber(7);
             // Spaces and tabs alone count as no title, so Save is off while Cancel stays
             // available.
             m.setPrTitle("  \t ");
         },
         "rebase:Rebase off | push:Push off | cancel:Cancel | save:Save off", true},
        {"editing a title ending in a line break", 0, 0,
         [](auto& m) {
             selecting(m, openOne());
             m.setEditingNumber(7);
             m.setPrTitle("Title\n");
         },
         "rebase:Rebase off | push:Push off | cancel:Cancel | save:Save", true},
        {"stack needing a restack: Restack alone", 0, 3,
         [](auto& m) {
             // One button does both jobs, so there is no separate push. Its title joins the 3
             // commits the row is behind with the 2 names in the unpushed list.
             m.setStacking(stackOf({"lower", "feature"}, true, {"lower", "feature"}));
         },
         "restack:Rebase ↓3 and Push ↑2"},
        {"blocked stack: Restack disabled beside Push stack", 0, 3,
         [](auto& m) {
             auto work = stackOf({"lower", "feature"}, true, {"lower", "feature"});
             // A blocker splits the joint button in two: the restack title loses its "and Push ↑2"
             // and the count moves to a Push stack button, with both disabled.
             work.stack.stackingBlocker = "`lower` is checked out in two worktrees";
             m.setStacking(work);
         },
         "restack:Rebase ↓3 off | pushStack:Push ↑2 off"},
        {"upper branch of a stack needing only a push", 0, 0,
         [](auto& m) {
             // With no restack needed the first button falls back to a disabled "Sign", and the
             // single unpushed branch gives Push stack its ↑1.
             m.setStacking(stackOf({"lower", "feature"}, false, {"feature"}));
         },
         "restack:Sign off | pushStack:Push ↑1"},
        {"bottom branch of a stack needing nothing", 0, 0,
         [](auto& m) {
             // `feature` is now the lowest branch and nothing is unpushed, so the plain push
             // control is expected in place of Push stack.
             m.setStacking(stackOf({"feature", "upper"}, false, {}));
         },
         "restack:Sign off | push:Push off"},
    };
    // A new rig for each case keeps settings and models from carrying over. The model is arranged
    // before the footer exists, so its first look is already the one under test.
    for (const auto& each : cases) {
        PullRequestFooterRig rig;
        auto model = rig.tab("feature", "main", {rig.countedItem(each.aheadOfUpstream, each.behindDefault)});
        each.arrange(*model);
        auto footer = rig.footer(model);

        EXPECT_EQ(shown(*footer), each.expected) << each.name;
        EXPECT_EQ(footer->copyControls() != nullptr, each.copies) << each.name;
        // No case sets a status, so a label here would mean the footer made one up.
        EXPECT_FALSE(footer->statusText()) << each.name;
    }
}

TEST(PullRequestFooter, RedrawsAsTheModelChanges) {
    PullRequestFooterRig rig;
    auto model = rig.tab("feature", "main", {rig.countedItem(2, 0)});
    signedBranch(*model, RebaseNeed::nothing, 2);
    auto footer = rig.footer(model);
    ASSERT_EQ(shown(*footer), "rebase:Rebase off | push:Push ↑2");
    // Kept for its address alone: the redraw may delete this button, so the pointer is compared
    // later and never followed.
    auto* before = footer->control(Control::push);

    model->setPushedTip(PullRequestsModel::PushedTip{"feature", "0123"});
    model->setFinished(PullRequestsModel::Finished{{BranchOutcome::pushed}, "feature"});
    model->setStatus("Not pushed: the default branch is guarded.");
    // The three changes above share one wait, and the status label is the sign that the redraw has
    // happened. Stopping here on failure also protects the label reads below from a null pointer.
    ASSERT_TRUE(processEventsUntil([&] { return footer->statusText() != nullptr; }));

    EXPECT_EQ(shown(*footer), "rebase:Rebase off | push:Pushed off");
    EXPECT_NE(footer->control(Control::push), before); // a new look is a new button
    EXPECT_EQ(footer->statusText()->text(), "Not pushed: the default branch is guarded.");
    // Plain text keeps Qt from reading anything in a message that looks like markup as rich text.
    EXPECT_EQ(footer->statusText()->textFormat(), Qt::PlainText);

    // An equal look keeps its button; only the enablement moves.
    auto* pushed = footer->control(Control::push);
    // Clearing the status forces another redraw while the push button should look the same as
    // before, which is what makes the pointer comparison meaningful.
    model->setStatus(std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return footer->statusText() == nullptr; }));
    EXPECT_EQ(footer->control(Control::push), pushed);
}

TEST(PullRequestFooter, RestackTitleAndHelp) {
    // The help for a stack with nothing to do; the other text goes with a restack that can run. A
    // blocked restack shows its reason instead of either.
    const QString inOrder = "Every branch is already on the one below it, with its tip signed";
    const QString restacking =
        "Fetch, then rebase every branch onto the one below it, signing every commit it replays and leaving "
        "alone any branch already in place and signed, then push the whole stack bottom first, publishing "
        "any "
        "branch nobody has pushed yet; a conflict aborts and reports to Messages";
    struct Case {
        const char* name;
        bool needsRestack;
        std::vector<std::string> unsignedBranches;
        std::vector<std::string> unpushed;
        std::int64_t behind;
        std::optional<PullRequestsModel::Finished> finished;
        bool busyAgentOnLower;
        QString title;
        QString help;
    };
    using F = PullRequestsModel::Finished;
    // The ↓ count needs both a restack and a row that is behind: signing alone reads "Sign and
    // Push" even at 3 behind, and a restack at 0 behind reads "Rebase and Push". An empty unpushed
    // list drops the ↑ count but keeps "and Push". A done word appears only when the finished
    // outcome names `feature` and nothing is left to run.
    const std::vector<Case> cases{
        {"restack with counts",
         true,
         {},
         {"lower", "feature"},
         3,
         {},
         false,
         "Rebase ↓3 and Push ↑2",
         restacking},
        {"only signing, nothing unpushed", false, {"feature"}, {}, 3, {}, false, "Sign and Push", restacking},
        {"restack while not behind", true, {}, {}, 0, {}, false, "Rebase and Push", restacking},
        {"nothing needed", false, {}, {}, 3, {}, false, "Sign", inOrder},
        {"rebased by this tab",
         false,
         {},
         {},
         3,
         F{{BranchOutcome::rebased}, "feature"},
         false,
         "Rebased",
         inOrder},
        {"signed by this tab",
         false,
         {},
         {},
         0,
         F{{BranchOutcome::signed_}, "feature"},
         false,
         "Signed",
         inOrder},
        {"another branch finished",
         false,
         {},
         {},
         0,
         F{{BranchOutcome::rebased}, "lower"},
         false,
         "Sign",
         inOrder},
        {"done title ignored while it can run",
         true,
         {},
         {},
         3,
         F{{BranchOutcome::rebased}, "feature"},
         false,
         "Rebase ↓3 and Push",
         restacking},
        {"a busy agent blocks it",
         true,
         {},
         {"lower"},
         3,
         {},
         true,
         "Rebase ↓3",
         "`lower`'s agent is busy; rebase once it is idle or done"},
    };
    for (const auto& each : cases) {
        PullRequestFooterRig rig;
        std::vector<WorktreeItem> items{rig.countedItem(0, each.behind)};
        // Blocking takes a second row: a worktree on `lower` whose session is working. The stack
        // data alone knows nothing of agents, so the row list has to carry this.
        if (each.busyAgentOnLower) {
            WorktreeItem lower;
            lower.worktree =
                Worktree{rig.repository.name, rig.repository.path, "lower", rig.sandbox / "lower-tree"};
            AgentSession session;
            session.name = "widgets-lower-claude";
            session.activity = AgentActivity::working;
            lower.session = session;
            items.push_back(lower);
        }
        auto model = rig.tab("feature", "main", items);
        auto work = stackOf({"lower", "feature"}, each.needsRestack, each.unpushed);
        // stackOf has no parameter for unsigned branches, so they are added before the model
        // receives the stack. They make the restack runnable even when needsRestack is false.
        work.unsignedBranches = each.unsignedBranches;
        model->setStacking(work);
        model->setFinished(each.finished);
        auto footer = rig.footer(model);

        auto* restack = footer->control(Control::restack);
        ASSERT_TRUE(restack) << each.name;
        EXPECT_EQ(titleOf(restack), each.title) << each.name;
        // The footer also reports this title without the button, and the two must agree.
        EXPECT_EQ(footer->restackTitle(), each.title) << each.name;
        // The key is appended to every help text here, the blocked one included.
        EXPECT_EQ(restack->toolTip(),
                  each.help + " (" + rig.rebaseKeys().toString(QKeySequence::NativeText) + ")")
            << each.name;
    }
}

TEST(PullRequestFooter, OpenDimmingAndHelp) {
    // This key comes from the footer class itself, unlike the push and rebase keys, which the rig
    // passes in through the environment.
    auto keys = " (" + PullRequestFooterView::commitKey().toString(QKeySequence::NativeText) + ")";
    const QString plain = "Open the pull request with the form's title and body; dimmed until pushed" + keys;
    const QString fillIn =
        "Fill in the template before opening: it still reads as the repository wrote it" + keys;
    const QString below = "Push and open `lower` below this one first" + keys;
    struct Case {
        const char* name;
        std::optional<std::int64_t> aheadOfUpstream;
        Arrange arrange;
        bool dimmed;
        QString help;
    };
    // Besides the upstream count these cases cover two finer rules. A title of spaces and tabs
    // dims the buttons, but a lone line break does not. An unknown upstream count is treated like
    // unpushed commits, not like 0.
    const std::vector<Case> cases{
        {"ready", 0, [](auto&) {}, false, plain},
        {"title of spaces and tabs", 0, [](auto& m) { m.setPrTitle(" \t "); }, true, plain},
        {"title of a line break", 0, [](auto& m) { m.setPrTitle("\n"); }, false, plain},
        {"commits not on the upstream", 2, [](auto&) {}, true, plain},
        {"upstream unknown", std::nullopt, [](auto&) {}, true, plain},
        {"pushed by this tab although the row still counts them", 2,
         [](auto& m) {
             m.setPushedTip(PullRequestsModel::PushedTip{"feature", "0123"});
         },
         false, plain},
        {"template as the repository wrote it", 0,
         [](auto& m) {
             m.setOriginalTemplate("## Checks\n- [ ] tests\n");
             m.setHasTemplate(true);
             // Differs from the original only by line breaks at its ends, which do not count as
             // filling it in.
             m.setPrTemplate("\n## Checks\n- [ ] tests\n\n");
         },
         true, fillIn},
        {"template filled in", 0,
         [](auto& m) {
             m.setOriginalTemplate("## Checks\n- [ ] tests\n");
             m.setHasTemplate(true);
             // One ticked box is enough of a change to allow opening.
             m.setPrTemplate("## Checks\n- [x] tests\n");
         },
         false, plain},
        {"unpushed branch below, template untouched", 0,
         [](auto& m) {
             // Two reasons to dim apply at once here, and the help must name the unpushed branch
             // below rather than the untouched template.
             m.setStacking(stackOf({"lower", "feature"}, false, {"lower"}));
             m.setOriginalTemplate("## Checks\n");
             m.setHasTemplate(true);
             m.setPrTemplate("## Checks\n");
         },
         true, below},
    };
    for (const auto& each : cases) {
        PullRequestFooterRig rig;
        auto model = rig.tab("feature", "main", {rig.countedItem(each.aheadOfUpstream, 0)});
        // Runs before the case's own arrangement, so a case can replace the default title and an
        // empty arrangement leaves a form ready to open.
        composing(*model);
        each.arrange(*model);
        auto footer = rig.footer(model);

        auto* open = footer->control(Control::open);
        auto* draft = footer->control(Control::draftForOpening);
        ASSERT_TRUE(open && draft) << each.name;
        EXPECT_EQ(footer->openDisabled(), each.dimmed) << each.name;
        EXPECT_EQ(open->isEnabled(), !each.dimmed) << each.name;
        EXPECT_EQ(draft->isEnabled(), !each.dimmed) << each.name;
        EXPECT_EQ(open->toolTip(), each.help) << each.name;
        // Draft dims together with Open but keeps one help text; the reason for the dimming is
        // told on Open alone.
        EXPECT_EQ(draft->toolTip(), "Open it as a draft: work to read rather than work to merge")
            << each.name;
    }
}

TEST(PullRequestFooter, HelpNamesTheMenuKeysAndFollowsTheSigningSetting) {
    PullRequestFooterRig rig;
    auto model = rig.tab("feature", "main", {rig.countedItem(2, 3)});
    signedBranch(*model, RebaseNeed::rebase, 2);
    // Set before the footer is built, so the first help read below is the unsigned wording.
    rig.defaults->set(AppSettings::requireSignedCommitsKey, false);
    auto footer = rig.footer(model);
    const std::string rebaseKeys =
        " (" + rig.rebaseKeys().toString(QKeySequence::NativeText).toStdString() + ")";

    EXPECT_EQ(help(*footer, Control::rebase),
              "Rebase on origin: fetch, then rebase onto origin; a conflict aborts and reports to Messages" +
                  rebaseKeys);
    EXPECT_EQ(help(*footer, Control::push),
              "Push this branch's unpushed commits to origin; a failure reports to the Errors tab (" +
                  rig.pushKeys().toString(QKeySequence::NativeText).toStdString() + ")");

    rig.defaults->set(AppSettings::requireSignedCommitsKey, true);
    // Makes sure the stored value really turns the requirement on, so that a timeout in the wait
    // below points to the footer and not to the setting.
    ASSERT_TRUE(AppSettings::requiresSignedCommits(*rig.defaults));
    // Nothing in the model changes here, so the new wording can only come from the footer noticing
    // the setting.
    ASSERT_TRUE(processEventsUntil(
        [&] { return help(*footer, Control::rebase).find("--gpg-sign") != std::string::npos; }));
    EXPECT_EQ(
        help(*footer, Control::rebase),
        "Rebase on origin: fetch, then rebase with --force-rebase --gpg-sign onto this branch's own origin "
        "ref when that is fully signed and only new commits need signatures, otherwise onto origin/HEAD "
        "re-signing everything; a conflict aborts and reports to Messages" +
            rebaseKeys);

    // Without the menu's keys the help names none.
    auto environment = rig.footerEnvironment();
    // Changes only this local environment; the first footer keeps its keys. An empty sequence must
    // drop the brackets along with the key.
    environment.pushShortcut = {};
    PullRequestFooterView bare(model, environment);
    EXPECT_EQ(help(bare, Control::push),
              "Push this branch's unpushed commits to origin; a failure reports to the Errors tab");
}

TEST(PullRequestFooter, BarMenuOffersTheSelectedPullRequestsCopies) {
    PullRequestFooterRig rig;
    auto model = rig.tab("feature", "main", {rig.countedItem(0, 0)});
    auto footer = rig.footer(model);
    // With no pull request selected there is nothing to copy, and the footer gives no menu at all
    // rather than an empty one.
    EXPECT_EQ(footer->barMenu(footer.get()), nullptr);

    // The event loop does not run between this selection and the request for the menu, so the menu
    // has to follow the model at once and not wait for a redraw.
    selecting(*model, openOne(9));
    auto* menu = footer->barMenu(footer.get());
    ASSERT_TRUE(menu);
    QStringList texts;
    // Separators are written as "-", so the comparison covers the grouping and order of the
    // entries as well as their texts.
    for (auto* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts,
              QStringList({"Copy pull request URL", "Copy branch name", "-", "Copy unfiltered feedback"}));
}

} // namespace
} // namespace corvanta::testing
