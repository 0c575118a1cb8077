// The dashboard's notifications and waiting-work count through the window badge and the D-Bus
// notifier, against a real dbus-daemon on a private session bus with a recording peer.

#include "CorvantaUI/Foundation/DBusDesktopNotifier.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"
#include "Shell/WindowBadge.h"
#include "TestSupport/PrivateNotificationBus.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using NotificationPreferences::Event;
using testing::processEventsUntil;
using Received = testing::ReceivedNotification;

// Shared by the rows, their group and the stored loop, which have to name the same repository to
// belong together.
const std::string repository = "/repos/alpha";

} // namespace
} // namespace corvanta

namespace corvanta::testing {
// GoogleTest finds PrintTo through the namespace of the argument's type, so it has to stand in
// corvanta::testing; that is why the surrounding namespaces close and open again.
inline void PrintTo(const ReceivedNotification& value, std::ostream* out) {
    *out << "{" << value.app.toStdString() << " | " << value.title.toStdString() << " | "
         << value.body.toStdString() << "}";
}
} // namespace corvanta::testing

namespace corvanta {
namespace {

// Branch "topic" gives the path /worktrees/alpha/topic and the session
// corvanta--alpha--topic--claude, so two calls with one branch can stand for the same worktree
// before and after a change. `name` changes only the worktree's name; path and session keep
// "alpha".
WorktreeItem row(const std::string& branch, std::optional<AgentActivity> activity, bool unread = false,
                 SessionStatus status = SessionStatus::running, const std::string& name = "alpha") {
    WorktreeItem item;
    item.worktree = Worktree{name, repository, branch, "/worktrees/alpha/" + branch};
    item.session = AgentSession{"corvanta--alpha--" + branch + "--claude", AgentKind::claudeCode, status,
                                "%1", activity};
    item.hasUnread = unread;
    return item;
}

// The group is there even without rows: an empty list means a known repository with nothing in it,
// unlike passing no groups at all.
std::vector<RepositoryGroup> listing(std::vector<WorktreeItem> rows) {
    return {RepositoryGroup{Repository{"alpha", repository}, std::move(rows)}};
}

// A dashboard model whose notifier is the window badge over a private bus.
struct BusRig {
    // The order of the members matters. The bus must exist before `desktop` takes its connection,
    // and destruction in reverse order ends the model before the store and the bus it works with.
    testing::DashboardRig rig;
    testing::PrivateNotificationBus bus;
    std::shared_ptr<DBusDesktopNotifier> desktop;
    std::shared_ptr<WindowBadge> badge;
    std::unique_ptr<DashboardModel> model;
    // Number of "end" posts sent so far, which is also how many must have arrived before posted()
    // may answer.
    std::ptrdiff_t markers = 0;

    explicit BusRig(const QStringList& capabilities = {"body"},
                    const std::function<void(testing::DashboardRig&)>& arrange = nullptr)
        : bus(capabilities), desktop(std::make_shared<DBusDesktopNotifier>(bus.notifierConnection())),
          badge(std::make_shared<WindowBadge>(desktop)) {
        // Runs before the service, the environment and the model are made, so what it stores
        // counts as the state at the start and not as a later change.
        if (arrange)
            arrange(rig);
        auto service = rig.service();
        auto environment = rig.environment(service);
        // A notification goes from the model to the badge, and from there through `desktop` to the
        // bus.
        environment.notifier = badge;
        model = std::make_unique<DashboardModel>(service, rig.store,
                                                 GitHubClient(rig.refusing, [] { return true; }),
                                                 LaunchProgress::make(), environment);
    }
    // Lets pending writes end while the store is still there; the members are destroyed after this
    // body.
    ~BusRig() { model->finishWrites(); }

    // Everything posted so far, once it has reached the server: a post of its own marks the end, as
    // posts from one connection arrive in order. It waits for this call's own marker: an earlier
    // call's may still be on its way.
    std::vector<Received> posted() {
        ++markers;
        desktop->post("end", "");
        auto arrived = [&] {
            // The title "end" is reserved for markers: a tested notification with that title would
            // be miscounted and left out of the result.
            return std::count_if(bus.server.received.begin(), bus.server.received.end(),
                                 [](const Received& notification) { return notification.title == "end"; });
        };
        if (!processEventsUntil([&] { return arrived() >= markers; }))
            ADD_FAILURE() << "the server got nothing";
        // Nothing is cleared between calls, so each result holds everything since the rig was
        // made. After a timeout the failure is recorded and what did arrive is still returned.
        std::vector<Received> received;
        for (const auto& notification : bus.server.received)
            if (notification.title != "end")
                received.push_back(notification);
        return received;
    }
    // The launcher updates, once `count` of them have arrived.
    std::vector<std::pair<QString, QVariantMap>> updates(std::size_t count) {
        // `count` is a total since the rig was made, not a number of new updates. More may have
        // arrived, so callers check the exact size.
        if (!processEventsUntil([&] { return bus.launcher.updates.size() >= count; }))
            ADD_FAILURE() << "the launcher got " << bus.launcher.updates.size() << " of " << count;
        return bus.launcher.updates;
    }
    // No window is opened here; the title is worked out from the count, so 3 gives "(3) Corvanta"
    // and 0 gives "Corvanta".
    QString windowTitle() const { return WindowBadge::badgedTitle("Corvanta", badge->count()); }
};

TEST(NotificationsOverTheBus, AgentTransitionsPostTheirTitleAndBodyOrNothing) {
    using enum AgentActivity;
    struct Case {
        const char* name;
        std::vector<WorktreeItem> before;
        WorktreeItem after;
        std::vector<Received> posted;
        // Cases that leave out the last two fields get a server offering plain bodies and nothing
        // arranged beforehand.
        QStringList capabilities = {"body"};
        std::function<void(testing::DashboardRig&)> arrange = nullptr;
    };
    auto said = [](const char* title, const char* body) { return Received{"Corvanta", title, body}; };
    // The change between the listings is announced, not the state: idle to blocked posts, blocked
    // to blocked does not. A row that turns unread is expected as "Agent output", even when it
    // goes from idle to done. A row missing from the earlier listing stays silent, though blocked
    // and unread. Names are escaped just for the server that offers body-markup.
    std::vector<Case> cases{
        {"working to done",
         {row("topic", working)},
         row("topic", done),
         {said("Agent finished", "alpha: topic")}},
        {"working to done with a feedback status line: the loop speaks for the row",
         {row("topic", working)},
         row("topic", done),
         {},
         {"body"},
         [](testing::DashboardRig& rig) {
             // The key has to be "local:" and the path that row() makes for "topic". With another
             // path the loop would not belong to the row, which would then post as in the case
             // above.
             PullRequestAutomation loop(repository, 0, "local:/worktrees/alpha/topic");
             loop.isAutomatic = true;
             rig.store.update([&](AppMetadata& record) {
                 record.pullRequestAutomation["local:/worktrees/alpha/topic"] = loop;
             });
         }},
        {"idle to blocked",
         {row("topic", idle)},
         row("topic", blocked),
         {said("Agent needs input", "alpha: topic")}},
        {"blocked stays blocked", {row("topic", blocked)}, row("topic", blocked), {}},
        {"blocked, now unread",
         {row("topic", blocked)},
         row("topic", blocked, true),
         {said("Agent output", "alpha: topic")}},
        {"idle to done and unread",
         {row("topic", idle)},
         row("topic", done, true),
         {said("Agent output", "alpha: topic")}},
        {"done and unread before too", {row("topic", done, true)}, row("topic", done, true), {}},
        {"finished while unread",
         {row("topic", working)},
         row("topic", working, true, SessionStatus::finished),
         {said("Agent output", "alpha: topic")}},
        {"working, still working", {row("topic", working)}, row("topic", working), {}},
        {"the first reading after an empty sidebar", {}, row("topic", blocked, true), {}},
        {"markup in the names, plain server",
         {row("a<b>", idle, false, SessionStatus::running, "x&y")},
         row("a<b>", blocked, false, SessionStatus::running, "x&y"),
         {said("Agent needs input", "x&y: a<b>")}},
        {"markup in the names, markup server",
         {row("a<b>", idle, false, SessionStatus::running, "x&y")},
         row("a<b>", blocked, false, SessionStatus::running, "x&y"),
         {said("Agent needs input", "x&amp;y: a&lt;b&gt;")},
         {"body", "body-markup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case gives it a bus of its own, so nothing posted in one case is counted
        // in the next.
        BusRig rig(c.capabilities, c.arrange);
        ASSERT_FALSE(rig.bus.address().isEmpty()) << "dbus-daemon did not start";
        rig.model->notifyChanges(listing(c.before), listing({c.after}));
        // Where nothing is expected, no timeout has to run out: the marker arrived and nothing had
        // come before it.
        EXPECT_EQ(rig.posted(), c.posted);
    }
}

TEST(NotificationsOverTheBus, TheCountReachesTheWindowTitleAndTheLauncher) {
    using enum AgentActivity;
    // blocked and read; done and unread; finished while unread; idle and read.
    auto groups = listing({row("blocked", blocked), row("done", done, true),
                           row("finished", working, true, SessionStatus::finished), row("idle", idle)});
    struct Case {
        const char* name;
        bool active;
        std::optional<std::string> selected; // branch
        std::vector<Event> switchedOff;
        int count;
        const char* title;
    };
    // Three of the four rows wait: "blocked", "done" and "finished". While active, selecting
    // "done" leaves 3 - 1 = 2, but a selected blocked row keeps the count at 3. Without output the
    // "finished" row goes, which gives 2. The unread done row falls back to output, so switching
    // off done alone still gives 3.
    std::vector<Case> cases{
        {"inactive: every waiting row", false, "done", {}, 3, "(3) Corvanta"},
        {"active: the selected row is left out", true, "done", {}, 2, "(2) Corvanta"},
        {"active: a selected blocked row still counts", true, "blocked", {}, 3, "(3) Corvanta"},
        {"output switched off", false, std::nullopt, {Event::output}, 2, "(2) Corvanta"},
        {"done switched off: done rows count as output",
         false,
         std::nullopt,
         {Event::done},
         3,
         "(3) Corvanta"},
        {"blocked switched off", false, std::nullopt, {Event::blocked}, 2, "(2) Corvanta"},
        {"every switch off",
         false,
         std::nullopt,
         {Event::done, Event::blocked, Event::output},
         0,
         "Corvanta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BusRig rig({"body"}, [&](testing::DashboardRig& inner) {
            inner.active = c.active;
            // Only the switches named by the case are written; the expected counts rely on the
            // others being on by default.
            for (auto event : c.switchedOff)
                inner.defaults->set(NotificationPreferences::badgeKey(event), UserDefaults::Value(false));
        });
        ASSERT_FALSE(rig.bus.address().isEmpty());
        rig.model->setGroups(groups);
        // The selection has no activity, unlike the listed row, and must still be recognised as
        // the same row: otherwise the second case would give 3 instead of 2.
        if (c.selected)
            rig.model->setSelection(row(*c.selected, std::nullopt));
        // Without earlier groups there is no change to announce, but the count has to be right
        // from this first reading.
        rig.model->notifyChanges({}, groups);
        EXPECT_EQ(rig.windowTitle(), c.title);
        // The badge has its count on return, while the launcher's update still has to travel over
        // the bus.
        auto updates = rig.updates(1);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].first, "application://corvanta.desktop");
        EXPECT_EQ(updates[0].second.value("count").toLongLong(), c.count);
        // An update is expected for a count of 0 too, with the number marked as not to be shown.
        EXPECT_EQ(updates[0].second.value("count-visible").toBool(), c.count > 0);
        EXPECT_TRUE(rig.posted().empty());

        // Nothing left waiting: the count goes from both.
        rig.model->notifyChanges(groups, listing({row("idle", idle)}));
        EXPECT_EQ(rig.windowTitle(), "Corvanta");
        // Holds also with every switch off, where the count was 0 before: that pass sends a second
        // update as well.
        updates = rig.updates(2);
        ASSERT_EQ(updates.size(), 2u);
        EXPECT_EQ(updates[1].second.value("count").toLongLong(), 0);
        EXPECT_FALSE(updates[1].second.value("count-visible").toBool());
    }
}

TEST(NotificationsOverTheBus, AutofixNoticesOncePerChangeNeverForTheStateAtStart) {
    PullRequestAutomation pull("/repos/app", 42, "https://github.com/acme/app/pull/42");
    pull.isAutomatic = true;
    pull.pending = "Push the current fixes to origin";
    auto pullKey = PullRequestAutomation::key(pull.url);
    // Stored before the model is made, so that the model finds the record at its start and takes
    // it as known.
    BusRig rig({"body"}, [&](testing::DashboardRig& inner) {
        inner.store.update([&](AppMetadata& metadata) { metadata.pullRequestAutomation[pullKey] = pull; });
    });
    ASSERT_FALSE(rig.bus.address().isEmpty());
    auto store = [&](const std::string& key, const PullRequestAutomation& record) {
        rig.rig.store.update([&](AppMetadata& metadata) { metadata.pullRequestAutomation[key] = record; });
    };
    rig.model->notifyFeedbackChanges();
    EXPECT_TRUE(rig.posted().empty()) << "a record stored before the start is not announced";

    PullRequestAutomation local("/repos/app", 0, "local:/worktrees/app/feature-<x>");
    local.localWorktreePath = "/worktrees/app/feature-<x>";
    local.loopResult = FeedbackLoopResult::finished;
    local.lastResult = "All <feedback> handled & pushed";
    store(local.url, local);
    rig.model->notifyFeedbackChanges();
    // The second pass sees the same record again and must add nothing, hence the single entry
    // expected below.
    rig.model->notifyFeedbackChanges();
    // The names are the last parts of the two paths, "app" and "feature-<x>". This server offers
    // no markup, so the special characters arrive as they are.
    EXPECT_EQ(rig.posted(), (std::vector<Received>{{"Corvanta", "Autofix finished",
                                                    "app: feature-<x>\nAll <feedback> handled & pushed"}}));

    // Stuck with another text: the same classification, nothing; finished: announced.
    pull.pending = "Check out topic to apply the fixes";
    store(pullKey, pull);
    rig.model->notifyFeedbackChanges();
    // posted() counts from the start, so the 1 is the local loop's notice alone.
    EXPECT_EQ(rig.posted().size(), 1u);
    pull.isAutomatic = false;
    pull.pending = "";
    pull.loopResult = FeedbackLoopResult::finished;
    pull.lastResult = "Checks pass";
    store(pullKey, pull);
    rig.model->notifyFeedbackChanges();
    auto posted = rig.posted();
    ASSERT_EQ(posted.size(), 2u);
    // A pull request is named by its number, where the local loop was named by its folder; the
    // last result follows on a line of its own.
    EXPECT_EQ(posted[1], (Received{"Corvanta", "Autofix finished", "app #42\nChecks pass"}));
}

TEST(NotificationsOverTheBus, WithoutABusThePassRunsOnAndNothingIsThrown) {
    testing::DashboardRig rig;
    // The socket's folder does not exist, so the connection comes back unconnected. QtDBus keeps
    // it under the given name until it is removed at the end.
    auto unreachable =
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/corvanta-test-bus"), "no-bus-model");
    ASSERT_FALSE(unreachable.isConnected());
    auto badge = std::make_shared<WindowBadge>(std::make_shared<DBusDesktopNotifier>(unreachable));
    auto service = rig.service();
    auto environment = rig.environment(service);
    environment.notifier = badge;
    rig.active = false;
    rig.makeRepository("alpha");
    {
        // Made in a scope of its own, so that the model ends before the connection is removed by
        // name.
        DashboardModel model(service, rig.store, GitHubClient(rig.refusing, [] { return true; }),
                             LaunchProgress::make(), environment);
        EXPECT_NO_THROW(testing::await(model.refresh(std::nullopt, false)));
        // Working to done and unread is a change with something to announce, so the notifier is
        // really asked to post over the dead connection.
        EXPECT_NO_THROW(model.notifyChanges(listing({row("topic", AgentActivity::working)}),
                                            listing({row("topic", AgentActivity::done, true)})));
        // A second refresh shows that the model still works after that; the one repository made
        // above must still be listed.
        EXPECT_NO_THROW(testing::await(model.refresh(std::nullopt, false)));
        EXPECT_EQ(model.groups().size(), 1u);
        // There is no BusRig here to do this in its destructor.
        model.finishWrites();
    }
    QDBusConnection::disconnectFromBus("no-bus-model");
}

} // namespace
} // namespace corvanta
