// Agent notifications, the waiting-work count and autofix notices, posted to a recording notifier.

#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using NotificationPreferences::Event;

// The group made by listing() and the worktree made by row() must name the same repository path,
// so both take it from here.
const std::string repository = "/repos/alpha";

// The defaults describe a read row whose agent session is running. With hasSession false the
// activity and status are dropped, so a row without a session differs from one whose session has
// no known activity (std::nullopt). The branch goes into the worktree path and the session name,
// which keeps rows of different branches apart.
WorktreeItem row(const std::string& branch, std::optional<AgentActivity> activity, bool unread = false,
                 SessionStatus status = SessionStatus::running, bool hasSession = true) {
    WorktreeItem item;
    item.worktree = Worktree{"alpha", repository, branch, "/worktrees/alpha/" + branch};
    if (hasSession)
        item.session = AgentSession{"corvanta--alpha--" + branch + "--claude", AgentKind::claudeCode, status,
                                    "%1", activity};
    item.hasUnread = unread;
    return item;
}

std::vector<RepositoryGroup> listing(std::vector<WorktreeItem> rows) {
    return {RepositoryGroup{Repository{"alpha", repository}, std::move(rows)}};
}

TEST(Notifications, AgentTransitionsAsATable) {
    using enum AgentActivity;
    // One comparison of two readings: `before` may hold no row, several rows or two rows of one
    // path, while `after` is a single row. `arrange` changes the rig's stored record or defaults
    // and runs before the model exists.
    struct Case {
        const char* name;
        std::vector<WorktreeItem> before;
        WorktreeItem after;
        std::vector<std::string> posted;
        std::function<void(testing::DashboardRig&)> arrange = nullptr;
    };
    auto noSession = row("topic", std::nullopt, false, SessionStatus::running, false);
    std::vector<Case> cases{
        {"working to done", {row("topic", working)}, row("topic", done), {"Agent finished | alpha: topic"}},
        {"working to done under a running feedback loop",
         {row("topic", working)},
         row("topic", done),
         {},
         [](testing::DashboardRig& rig) {
             // The key has to be "local:" plus the very path row("topic") builds,
             // /worktrees/alpha/topic, or the loop would not belong to the row. With the loop
             // automatic, the working to done step that posts "Agent finished" in the case above
             // posts nothing.
             PullRequestAutomation loop(repository, 0, "local:/worktrees/alpha/topic");
             loop.isAutomatic = true;
             rig.store.update([&](AppMetadata& record) {
                 record.pullRequestAutomation["local:/worktrees/alpha/topic"] = loop;
             });
         }},
        {"idle to blocked",
         {row("topic", idle)},
         row("topic", blocked),
         {"Agent needs input | alpha: topic"}},
        {"no session to blocked", {noSession}, row("topic", blocked), {"Agent needs input | alpha: topic"}},
        {"blocked stays blocked", {row("topic", blocked)}, row("topic", blocked), {}},
        {"blocked stays blocked and turns unread: output",
         {row("topic", blocked)},
         row("topic", blocked, true),
         {"Agent output | alpha: topic"}},
        {"idle to done, unread",
         {row("topic", idle)},
         row("topic", done, true),
         {"Agent output | alpha: topic"}},
        {"done and unread before too", {row("topic", done, true)}, row("topic", done, true), {}},
        {"a session that finished while unread",
         {row("topic", working)},
         row("topic", working, true, SessionStatus::finished),
         {"Agent output | alpha: topic"}},
        {"a row without a session now",
         {row("topic", working)},
         row("topic", std::nullopt, true, SessionStatus::running, false),
         {}},
        {"a row new in this reading", {row("other", working)}, row("topic", done, true), {}},
        {"the first reading after an empty sidebar", {}, row("topic", blocked, true), {}},
        {"the first old row of a path counts",
         {row("topic", working), row("topic", blocked)},
         row("topic", done),
         {"Agent finished | alpha: topic"}},
        {"needs input switched off",
         {row("topic", idle)},
         row("topic", blocked),
         {},
         [](testing::DashboardRig& rig) {
             // The row is read, so with the blocked event off there is no output notice to take
             // its place and nothing is posted.
             rig.defaults->set(NotificationPreferences::enabledKey(Event::blocked),
                               UserDefaults::Value(false));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case keeps posts, sounds, defaults and stored loops from leaking
        // into the next one.
        testing::DashboardRig rig;
        if (c.arrange)
            c.arrange(rig);
        auto model = rig.model();
        model->notifyChanges(listing(c.before), listing({c.after}));
        EXPECT_EQ(rig.notifier->posted, c.posted);
        // Each notification plays its event's sound, and only then.
        EXPECT_EQ(rig.sounds.size(), c.posted.size());
        // Exactly one count is expected even where `posted` is empty, so the count does not depend
        // on a notification going out.
        EXPECT_EQ(rig.notifier->counts.size(), 1u) << "the count follows every comparison";
        model->finishWrites();
    }
}

TEST(Notifications, SoundsFollowTheEvent) {
    testing::DashboardRig rig;
    rig.defaults->set(NotificationPreferences::soundKey(Event::done).value(),
                      UserDefaults::Value("/s/done.oga"));
    auto model = rig.model();
    // One comparison yields three different events, posted in row order: a goes from working to
    // done (finished), b from idle to blocked (needs input), and c from idle to done while unread
    // (output, since it was not working before).
    model->notifyChanges(listing({row("a", AgentActivity::working), row("b", AgentActivity::idle),
                                  row("c", AgentActivity::idle)}),
                         listing({row("a", AgentActivity::done), row("b", AgentActivity::blocked),
                                  row("c", AgentActivity::done, true)}));
    EXPECT_EQ(rig.notifier->posted,
              (std::vector<std::string>{"Agent finished | alpha: a", "Agent needs input | alpha: b",
                                        "Agent output | alpha: c"}));
    // Only the done sound was set by hand. The other two are looked up through the same defaults,
    // so the test does not depend on which files they name.
    EXPECT_EQ(rig.sounds, (std::vector<std::string>{
                              "/s/done.oga", NotificationPreferences::sound(*rig.defaults, Event::blocked),
                              NotificationPreferences::sound(*rig.defaults, Event::output)}));
    model->finishWrites();
}

TEST(Notifications, WaitingCountsAsATable) {
    using enum AgentActivity;
    // blocked and read; done and unread; finished while unread; idle and read.
    auto groups = listing({row("blocked", blocked), row("done", done, true),
                           row("finished", working, true, SessionStatus::finished), row("idle", idle)});
    // `switchedOff` goes through badgeKey, the switches for the count, which are separate from the
    // enabledKey switches that silence a notification.
    struct Case {
        const char* name;
        bool active;
        std::optional<std::string> selected; // branch
        std::vector<Event> switchedOff;
        int count;
    };
    // Three of the four rows wait: blocked, done and finished. Without the output switch the
    // finished row drops out, leaving 2. Without the done switch the unread done row still counts
    // as output, so 3 remain. The blocked row is read and has no such second reason, so its own
    // switch takes it out and leaves 2.
    std::vector<Case> cases{
        {"inactive: every waiting row", false, "done", {}, 3},
        {"active: the selected row is left out", true, "done", {}, 2},
        {"a blocked row counts even when selected and read", true, "blocked", {}, 3},
        {"no output switch: done and blocked rows only", false, std::nullopt, {Event::output}, 2},
        {"no done switch: done rows count as output", false, std::nullopt, {Event::done}, 3},
        {"no blocked switch: a read blocked row waits for nobody", false, std::nullopt, {Event::blocked}, 2},
        {"every switch off", false, std::nullopt, {Event::done, Event::blocked, Event::output}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DashboardRig rig;
        rig.active = c.active;
        for (auto event : c.switchedOff)
            rig.defaults->set(NotificationPreferences::badgeKey(event), UserDefaults::Value(false));
        auto model = rig.model();
        // Groups and selection are set before the comparison because the count depends on which
        // row the user is looking at. The selected row is rebuilt without activity or unread mark
        // and still matches, so those fields play no part in finding it.
        model->setGroups(groups);
        if (c.selected)
            model->setSelection(row(*c.selected, std::nullopt));
        // An empty earlier reading posts no notification, which leaves the count as the one thing
        // this call sends.
        model->notifyChanges({}, groups);
        EXPECT_EQ(rig.notifier->counts, std::vector<int>{c.count});
        EXPECT_TRUE(rig.notifier->posted.empty());
        model->finishWrites();
    }
}

TEST(Notifications, AutofixNoticesOncePerChangeAndNeverForTheStateAtStart) {
    testing::DashboardRig rig;
    // Replaces the whole record under its key, as a later state of the same loop would. The caller
    // changes its own copy and stores it again.
    auto store = [&](const std::string& key, const PullRequestAutomation& record) {
        rig.store.update([&](AppMetadata& metadata) { metadata.pullRequestAutomation[key] = record; });
    };
    PullRequestAutomation pull("/repos/app", 42, "https://github.com/acme/app/pull/42");
    pull.isAutomatic = true;
    // An automatic loop with pending text is what the test calls stuck. This text must not show up
    // in any later notice.
    pull.pending = "Push the current fixes to origin";
    auto pullKey = PullRequestAutomation::key(pull.url);
    store(pullKey, pull); // stuck already before the start

    // The order matters: the pull request's loop is stored before the model is made and stays
    // silent, while the local loop below is stored afterwards and is announced although it is new.
    auto model = rig.model();
    model->notifyFeedbackChanges();
    EXPECT_TRUE(rig.notifier->posted.empty()) << "a state reached before the start is not announced";

    // A local loop seen for the first time, already finished: announced once.
    PullRequestAutomation local("/repos/app/", 0, "local:/worktrees/app/feature-x");
    // A local loop has number 0, so the notice names the last part of its worktree path,
    // feature-x, where a pull request would show #42. The trailing slash in "/repos/app/" does not
    // keep the title from reading "app".
    local.localWorktreePath = "/worktrees/app/feature-x";
    local.loopResult = FeedbackLoopResult::finished;
    local.lastResult = "All feedback handled";
    store(local.url, local);
    // The second call sees the same record and must add nothing, which the single expected entry
    // proves.
    model->notifyFeedbackChanges();
    model->notifyFeedbackChanges();
    EXPECT_EQ(rig.notifier->posted,
              std::vector<std::string>{"Autofix finished | app: feature-x\nAll feedback handled"});

    // Still stuck with another text: nothing; then finished: announced.
    pull.pending = "Check out topic to apply the fixes";
    store(pullKey, pull);
    model->notifyFeedbackChanges();
    EXPECT_EQ(rig.notifier->posted.size(), 1u);
    // Finishing changes three things together: the loop is no longer automatic, the pending text
    // is gone and a result is set. The notice's body then comes from lastResult.
    pull.isAutomatic = false;
    pull.pending = "";
    pull.loopResult = FeedbackLoopResult::finished;
    pull.lastResult = "Checks pass";
    store(pullKey, pull);
    model->notifyFeedbackChanges();
    ASSERT_EQ(rig.notifier->posted.size(), 2u);
    EXPECT_EQ(rig.notifier->posted[1], "Autofix finished | app #42\nChecks pass");

    // Started again and stuck: the body carries what the loop does now.
    pull.isAutomatic = true;
    // The old result is cleared, but lastResult still says "Checks pass". The expected body shows
    // that a stuck loop is described by its pending text and not by that leftover.
    pull.loopResult = std::nullopt;
    pull.pending = "Waiting for a clean worktree before accepting the fix";
    store(pullKey, pull);
    model->notifyFeedbackChanges();
    ASSERT_EQ(rig.notifier->posted.size(), 3u);
    EXPECT_EQ(rig.notifier->posted[2],
              "Autofix needs attention | app #42\nWaiting for a clean worktree before accepting the fix");
    // Three notices, three sounds: the calls that announced nothing were silent as well.
    EXPECT_EQ(rig.sounds.size(), 3u);
    model->finishWrites();
}

TEST(Notifications, ReadingPassesNotifyWithoutANotifier) {
    // With no notifier the pass runs on and nothing is thrown.
    testing::DashboardRig rig;
    auto service = rig.service();
    auto environment = rig.environment(service);
    // The environment is changed before the model is built from it, which is why this test does
    // not use rig.model().
    environment.notifier = nullptr;
    rig.makeRepository("alpha");
    DashboardModel model(service, rig.store, GitHubClient(rig.refusing, [] { return true; }),
                         LaunchProgress::make(), environment);
    // Two passes, so that the second one runs with the first one's groups already in the model.
    testing::await(model.refresh(std::nullopt, false));
    testing::await(model.refresh(std::nullopt, false));
    EXPECT_EQ(model.groups().size(), 1u);
    model.finishWrites();
}

} // namespace
} // namespace corvanta
