// The rows' pull requests: which one a row shows, the refresher over the gh stand-in and real
// repositories, its intervals, failures, merges it observes, the merge queues and the branch cache.

#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using Words = std::vector<std::string>;

// In seconds, the unit Date::adding takes, so now.adding(-40 * day) is forty days ago.
constexpr double day = 86400;

// States are upper case here, as in the model's summaries, unlike the lower-case REST states of
// restRow. The head branch is fixed to "topic"; a test that needs another one sets it afterwards.
// closedAt also serves as the closing date of a merged pull request.
PullRequestSummary summary(std::int64_t number, const std::string& state,
                           std::optional<Date> closedAt = std::nullopt) {
    PullRequestSummary made;
    made.number = number;
    made.title = "PR " + std::to_string(number);
    made.url = "https://github.com/acme/app/pull/" + std::to_string(number);
    made.headBranch = "topic";
    made.state = state;
    made.closedAt = closedAt;
    return made;
}

// One pull request of GitHub's REST listing; `extra` adds fields ("merged_at", "closed_at", "stack").
std::string restRow(std::int64_t number, const std::string& branch, const std::string& state,
                    const std::string& extra = "") {
    // `extra` is spliced in before the closing brace and therefore has to begin with a comma. REST
    // has no merged state: a merged pull request is "closed" with a "merged_at" field, which is
    // how the tests below build one.
    auto n = std::to_string(number);
    return R"({"number":)" + n + R"(,"title":"Title )" + n +
           R"(","html_url":"https://github.com/acme/app/pull/)" + n + R"(","state":")" + state +
           R"(","head":{"ref":")" + branch +
           R"(","sha":"0123456789abcdef0123456789abcdef01234567"},"base":{"ref":"main"})" + extra + "}";
}

// gh prints the response headers and a blank line ahead of the body when run with --include, so
// the answer has to carry them too. No rows give the body "[]", a successful reading with nothing
// in it.
std::string listingAnswer(const std::vector<std::string>& rows) {
    std::string body = "[";
    for (std::size_t i = 0; i < rows.size(); ++i)
        body += (i ? "," : "") + rows[i];
    return "HTTP/2.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body + "]";
}

// gh's "pr view" answer: the full summary, with a title of its own to tell it from the listing's.
std::string viewAnswer(std::int64_t number, const std::string& branch) {
    // The state is fixed to OPEN and there is no stack field. A stack standing seen on a full
    // summary must therefore have come from the listing.
    auto n = std::to_string(number);
    return R"({"number":)" + n + R"(,"title":"Full )" + n + R"(","url":"https://github.com/acme/app/pull/)" +
           n + R"(","headRefName":")" + branch +
           R"(","headRefOid":"0123456789abcdef0123456789abcdef01234567","baseRefName":"main","state":"OPEN",)"
           R"("isDraft":false,"author":{"login":"octocat"},"body":"","labels":[],"mergeable":"CONFLICTING",)"
           R"("reviewDecision":"APPROVED","statusCheckRollup":[]})";
}

struct PullRequestStatus : ::testing::Test {
    testing::DashboardRig rig;
    testing::GhStandIn gh;
    Repository app = rig.makeRepository("app");
    std::unique_ptr<DashboardModel> model;

    void SetUp() override {
        // The state document drops fetch dates older than a day by the real clock.
        rig.clock.now = Date::now().wholeSeconds();
        // The remote is added before the repository is recorded, so the record is made of a
        // checkout that already points at GitHub.
        rig.sandbox.git(app.path, {"remote", "add", "origin", "https://github.com/acme/app.git"});
        rig.sandbox.record(app.path); // as the user recorded it
        // These two refs are what a clone would have set up. They make main the default branch of
        // origin without any fetch.
        rig.sandbox.git(app.path, {"update-ref", "refs/remotes/origin/main", "HEAD"});
        rig.sandbox.git(app.path, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
        // A pass also asks for the merge queue, so an empty one is answered by default. A test
        // that calls clearAnswers has to answer it again.
        answerQueues({});
    }

    // Kept apart from load() so that a test can look at a model before its first reading, or build
    // a second one over the same store as after a restart.
    void makeModel() {
        auto service = rig.service();
        model = std::make_unique<DashboardModel>(service, rig.store, gh.client(), LaunchProgress::make(),
                                                 rig.environment(service));
    }
    void load() {
        makeModel();
        await(model->refresh(std::nullopt, false));
    }
    // `forcing` is a repository path whose rows are read without waiting for their interval. Left
    // out, a row is asked again only when it is due, so tests advance the clock first.
    void refresh(std::optional<std::string> forcing = std::nullopt) { await(model->refresh(forcing, false)); }

    // The words must equal the model's call exactly, including the encoded colon: branch topic
    // ends in head=acme%3Atopic. listedBranches() relies on head being the last parameter.
    static Words listingWords(const std::string& branch) {
        return {"api", "--include",
                "repos/acme/app/pulls?state=all&per_page=10&head=" +
                    GitHubClient::percentEncoded("acme:" + branch)};
    }
    void answerListing(const std::string& branch, const std::vector<std::string>& rows) {
        gh.answer(listingWords(branch), listingAnswer(rows));
    }
    // Builds the GraphQL answer for one repository, under the alias r0. For {7} the nodes hold a
    // single pull request with number 7; for an empty list the queue exists but has no entries.
    void answerQueues(const std::vector<std::int64_t>& queued) {
        std::string nodes;
        for (auto number : queued)
            nodes += std::string(nodes.empty() ? "" : ",") + R"({"pullRequest":{"number":)" +
                     std::to_string(number) + "}}";
        // "*" takes the place of the query text, which the tests do not spell out.
        gh.answer({"api", "graphql", "-f", "*"},
                  R"({"data":{"r0":{"mergeQueue":{"entries":{"nodes":[)" + nodes + "]}}}}}");
    }
    // The branches whose listings reached gh, in order.
    std::vector<std::string> listedBranches() const {
        std::vector<std::string> branches;
        // Everything after this marker is the encoded branch name, so "head=acme%3Aopen-first"
        // gives "open-first".
        const std::string marker = "head=acme%3A";
        for (const auto& words : gh.arguments())
            if (words.size() >= 3 && words[0] == "api" && words[1] == "--include")
                branches.push_back(QUrl::fromPercentEncoding(QByteArray::fromStdString(words.back().substr(
                                                                 words.back().find(marker) + marker.size())))
                                       .toStdString());
        return branches;
    }
    // Adds up booleans, one per matching run. The length is checked first, so shorter commands are
    // never indexed past their end.
    int queueRequests() const {
        int count = 0;
        for (const auto& words : gh.arguments())
            count += words.size() == 4 && words[1] == "graphql" &&
                     words[3].find("mergeQueue") != std::string::npos;
        return count;
    }
    // Throws instead of returning an empty row, so a wrong path ends the test with the path in the
    // message.
    WorktreeItem row(const std::string& path) const {
        for (const auto& group : model->groups())
            for (const auto& item : group.items)
                if (item.worktree.path == path)
                    return item;
        throw std::runtime_error("no row for " + path);
    }
    // Tells two states apart: a branch that was never read has no entry and throws, while a branch
    // read with nothing to show has an entry holding std::nullopt.
    std::optional<PullRequestSummary> shown(const std::string& branch) const {
        auto it = model->branchPullRequests().find(app.path + "#" + branch);
        if (it == model->branchPullRequests().end())
            throw std::runtime_error("branch never read: " + branch);
        return it->second;
    }
    // A running number kept in the defaults. A change in what rows show raises it, and the tests
    // compare its value between passes.
    std::int64_t announcements() const {
        return rig.defaults->integer(UtilityTabTarget::pullRequestCacheKey);
    }
};

// --- Which pull request a row shows --------------------------------------------------------------------

TEST(DisplayedPullRequest, OpenWinsThenTheHighestRecentlyClosed) {
    // A fixed date is enough because displayed() is handed the current time and the summaries
    // carry their own dates.
    const Date now = Date::fromUtc(2026, 6, 1);
    struct Case {
        const char* name;
        std::vector<PullRequestSummary> listing;
        std::optional<std::int64_t> shown;
    };
    // Among closed ones the number decides, not the date: 9 closed two days ago beats 7 closed
    // yesterday. Age only filters, and the limit is exclusive: a pull request closed exactly 30 *
    // 86400 = 2,592,000 seconds ago is already out. A closed one without a date cannot pass the
    // filter at all.
    const std::vector<Case> cases = {
        {"open beats a newer merged one", {summary(15, "MERGED", now.adding(-60)), summary(12, "OPEN")}, 12},
        {"the first open one", {summary(3, "OPEN"), summary(4, "OPEN")}, 3},
        {"closed ten days ago beats forty",
         {summary(9, "CLOSED", now.adding(-40 * day)), summary(7, "MERGED", now.adding(-10 * day))},
         7},
        {"highest recent number",
         {summary(7, "CLOSED", now.adding(-day)), summary(9, "MERGED", now.adding(-2 * day))},
         9},
        {"all closed too long ago",
         {summary(7, "CLOSED", now.adding(-40 * day)), summary(9, "CLOSED", now.adding(-40 * day))},
         std::nullopt},
        {"exactly thirty days is too long", {summary(7, "CLOSED", now.adding(-30 * day))}, std::nullopt},
        {"a closing date in the future counts", {summary(7, "CLOSED", now.adding(600))}, 7},
        {"closed without a date", {summary(7, "CLOSED")}, std::nullopt},
        {"an unknown state is not open", {summary(7, "WEIRD")}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = DashboardModel::displayed(c.listing, now);
        // Compares numbers wrapped in an optional, so "nothing shown" is a value of its own and
        // the result is never dereferenced when empty.
        EXPECT_EQ(result ? std::optional<std::int64_t>(result->number) : std::nullopt, c.shown) << c.name;
    }
    // Equal numbers: the first in list order.
    auto first = summary(7, "CLOSED", now.adding(-day));
    auto second = first;
    second.title = "second";
    EXPECT_EQ(DashboardModel::displayed({first, second}, now)->title, first.title);
}

TEST(ObservedMerge, OnlyAnOpenPullRequestSeenMergedUnderItsNumber) {
    struct Case {
        const char* name;
        std::optional<PullRequestSummary> previous;
        std::vector<PullRequestSummary> fresh;
        bool merged;
    };
    // A merge counts when the same number was OPEN before and is MERGED in the fresh listing. If 5
    // was open and 6 is merged, that says nothing about 5.
    const std::vector<Case> cases = {
        {"open then merged", summary(5, "OPEN"), {summary(5, "MERGED")}, true},
        {"open then closed", summary(5, "OPEN"), {summary(5, "CLOSED")}, false},
        {"another number merged", summary(5, "OPEN"), {summary(6, "MERGED")}, false},
        {"already closed before", summary(5, "CLOSED"), {summary(5, "MERGED")}, false},
        {"nothing shown before", std::nullopt, {summary(5, "MERGED")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DashboardModel::observedMerge(c.previous, c.fresh), c.merged) << c.name;
}

TEST_F(PullRequestStatus, ARowShowsTheStoredFullSummaryStampedWithItsThreadsAndQueue) {
    auto path = rig.addWorktree(app, "topic", "topic");
    makeModel();
    // The model has made no reading yet and so has no rows; the item is put together by hand from
    // the same path and branch.
    WorktreeItem item;
    item.worktree = Worktree{"app", app.path, "topic", path};
    EXPECT_EQ(model->pullRequest(item), std::nullopt);

    auto listed = summary(5, "OPEN");
    // The listed copy carries 4 and the full copy 9, both different from the 2 open threads cached
    // later. A carried count that slipped through would be recognised at once.
    listed.unresolvedComments = 4;
    auto full = listed;
    full.title = "Full";
    full.unresolvedComments = 9;
    model->setBranchPullRequests({{app.path + "#topic", listed}});
    // Carried counts never show: without cached threads the row has none.
    EXPECT_EQ(model->pullRequest(item)->unresolvedComments, 0);
    EXPECT_EQ(model->pullRequest(item)->title, "PR 5");

    // The enriched summary replaces the listed one, so the title turns from "PR 5" into "Full". Of
    // the three cached threads one is resolved, which leaves 2 unresolved comments.
    rig.store.updatePersisting([&](AppMetadata& record) {
        record.enrichedSummaryCache[PullRequestStore::summaryKey(app.path, 5)] =
            CachedSummary{full, rig.clock.now};
        auto open = ReviewThread::make("T1", "a.cpp", 1, false, {});
        auto resolved = ReviewThread::make("T2", "b.cpp", 2, true, {});
        record.threadsCache[AppMetadata::threadsKey(app.path, 5)] =
            CachedThreads{{open, resolved, open}, rig.clock.now};
    });
    // Queued numbers are kept per repository path, since pull request numbers repeat between
    // repositories. Below, number 5 queued in /elsewhere must not mark this repository's 5.
    model->setQueuedNumbers({{app.path, {5}}, {"/elsewhere", {6}}});
    auto result = model->pullRequest(item);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Full");
    EXPECT_EQ(result->unresolvedComments, 2);
    EXPECT_TRUE(result->isQueued);

    model->setQueuedNumbers({{"/elsewhere", {5}}});
    EXPECT_FALSE(model->pullRequest(item)->isQueued);
}

TEST_F(PullRequestStatus, ARowReadWithNothingToShowFallsBackToTheBranchCache) {
    auto path = rig.addWorktree(app, "topic", "topic");
    makeModel();
    WorktreeItem item;
    item.worktree = Worktree{"app", app.path, "topic", path};
    PullRequestStore(gh.client(), rig.store).rememberBranchSummary(summary(8, "OPEN"), app.path, "topic");
    // The entry exists but is empty, meaning the branch was read and gave nothing. The row then
    // takes what the store remembers for the branch, here number 8.
    model->setBranchPullRequests({{app.path + "#topic", std::nullopt}});
    EXPECT_EQ(model->pullRequest(item)->number, 8);
    // A merged pull request kept too long ago shows nothing.
    PullRequestStore(gh.client(), rig.store)
        .rememberBranchSummary(summary(8, "MERGED", rig.clock.now.adding(-31 * day)), app.path, "topic");
    // Closed 31 days ago, one day past the limit displayed() applies, so the remembered summary is
    // filtered in the same way.
    EXPECT_EQ(model->pullRequest(item), std::nullopt);
}

// --- The refresher -------------------------------------------------------------------------------------

TEST_F(PullRequestStatus, ARefreshKeepsTheDisplayedPullRequestOfEachBranch) {
    struct Case {
        std::string branch;
        std::vector<std::string> rows;
        std::optional<std::int64_t> shown;
    };
    // Dates are counted back from the rig's clock, so the thirty-day limit falls in the same place
    // whenever the test runs.
    const auto ago = [&](double seconds) { return rig.clock.now.adding(-seconds).iso8601(); };
    const std::vector<Case> cases = {
        {"open-first",
         {restRow(15, "open-first", "closed",
                  R"(,"merged_at":")" + ago(60) + R"(","closed_at":")" + ago(60) + "\""),
          restRow(12, "open-first", "open", R"(,"stack":{"size":3,"position":2})")},
         12},
        {"recent",
         {restRow(9, "recent", "closed", R"(,"closed_at":")" + ago(40 * day) + "\""),
          restRow(7, "recent", "closed",
                  R"(,"merged_at":")" + ago(10 * day) + R"(","closed_at":")" + ago(10 * day) + "\"")},
         7},
        {"stale", {restRow(4, "stale", "closed", R"(,"closed_at":")" + ago(40 * day) + "\"")}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    // All worktrees and answers are in place before load(), because a single pass reads the four
    // branches.
    for (const auto& c : cases) {
        rig.addWorktree(app, c.branch, c.branch);
        answerListing(c.branch, c.rows);
    }
    // Only number 12 gets a "pr view" answer: it is the one open pull request shown. The closed
    // ones are kept as the listing gave them.
    gh.answer({"pr", "view", "12", "--json", GitHubClient::viewFields()}, viewAnswer(12, "open-first"));
    // What an earlier run kept for a branch that now has nothing to show goes.
    PullRequestStore(gh.client(), rig.store).rememberBranchSummary(summary(4, "OPEN"), app.path, "stale");

    load();
    for (const auto& c : cases) {
        // The same outcome is checked in three places: the model's map, the persisted cache and
        // the row itself. For "stale" this also shows that the remembered number 4 is gone from
        // the store and does not come back through the fallback.
        auto kept = shown(c.branch);
        EXPECT_EQ(kept ? std::optional<std::int64_t>(kept->number) : std::nullopt, c.shown) << c.branch;
        auto persisted = rig.store.load().pullRequestCache;
        EXPECT_EQ(persisted.contains(app.path + "#" + c.branch), c.shown.has_value()) << c.branch;
        auto displayed = model->pullRequest(row(rig.worktrees + "/app/" + c.branch));
        EXPECT_EQ(displayed ? std::optional<std::int64_t>(displayed->number) : std::nullopt, c.shown)
            << c.branch;
    }
    // The open one is the full summary, standing in its stack as the listing said.
    auto open = shown("open-first");
    EXPECT_EQ(open->title, "Full 12");
    EXPECT_EQ(open->mergeable, "CONFLICTING");
    // The listing said size 3 and position 2, and the "pr view" answer has no stack. The standing
    // was therefore carried over from the listing to the full summary.
    ASSERT_TRUE(open->stackStanding);
    EXPECT_EQ(open->stackStanding->position, 2);
    EXPECT_EQ(open->stackStanding->height, 3);
    // The main checkout sits on its default branch: never asked about.
    auto listed = listedBranches();
    // Sorted because the order in which the branches are asked is not what is tested.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"none", "open-first", "recent", "stale"}));
}

TEST_F(PullRequestStatus, AnnouncesOnlyWhenWhatARowShowsChanges) {
    rig.addWorktree(app, "topic", "topic");
    answerListing("topic",
                  {restRow(5, "topic", "closed", R"(,"closed_at":")" + rig.clock.now.iso8601() + "\"")});
    load();
    EXPECT_EQ(announcements(), 1);

    struct Step {
        std::vector<std::string> rows;
        // The total after the step, not the number added by it.
        std::int64_t announcements;
    };
    // The total starts at 1 from the first reading. The same pull request leaves it at 1, its
    // disappearance raises it to 2, and a second empty listing changes nothing more.
    const std::vector<Step> steps = {
        {{restRow(5, "topic", "closed", R"(,"closed_at":")" + rig.clock.now.iso8601() + "\"")},
         1},     // the same
        {{}, 2}, // gone
        {{}, 2}, // still none
    };
    for (const auto& step : steps) {
        gh.clearAnswers();
        answerQueues({});
        answerListing("topic", step.rows);
        // An unselected row is due after 300 seconds, so the listing is really asked in each step.
        // The 4 listings counted at the end are the first load plus these three; without them an
        // unchanged total would prove nothing.
        rig.clock.advance(300);
        refresh();
        EXPECT_EQ(announcements(), step.announcements);
    }
    EXPECT_EQ(shown("topic"), std::nullopt);
    EXPECT_FALSE(rig.store.load().pullRequestCache.contains(app.path + "#topic"));
    EXPECT_EQ(listedBranches().size(), 4u);
}

TEST_F(PullRequestStatus, IntervalsFollowTheRowsSituation) {
    Repository other = rig.makeRepository("other");
    makeModel();
    auto item = [](const Repository& repository, const std::string& branch) {
        // These rows have no worktree on disk. They are handed to the model through setGroups, and
        // only interval() is asked about them.
        WorktreeItem made;
        made.worktree = Worktree{repository.name, repository.path, branch, repository.path + "-" + branch};
        return made;
    };
    auto selected = item(app, "selected");
    auto sibling = item(app, "sibling");
    auto elsewhere = item(other, "elsewhere");
    model->setGroups(
        {RepositoryGroup{app, {selected, sibling}, "main"}, RepositoryGroup{other, {elsewhere}, "main"}});

    // Number 11 sits on the sibling row, so the cases about checks, queue and merge can be told
    // from the selected row's own interval.
    auto pending = summary(11, "OPEN");
    pending.headBranch = "sibling";
    pending.checks = "PENDING";
    const auto key = PullRequestStore::summaryKey(app.path, 11);
    // Removes the old mark first, so std::nullopt means that no start of the pending checks is
    // known. An age of 600 dates the mark ten minutes back.
    auto markPending = [&](std::optional<double> age) {
        rig.store.updatePersisting([&](AppMetadata& record) {
            record.pendingSince.erase(key);
            if (age)
                record.pendingSince[key] = rig.clock.now.adding(-*age);
        });
    };
    struct Case {
        const char* name;
        std::optional<WorktreeItem> selection;
        std::set<std::string> collapsed;
        std::function<void()> arrange;
        WorktreeItem row;
        double seconds;
    };
    auto nothing = [] {};
    auto showPending = [&] { model->setBranchPullRequests({{app.path + "#sibling", pending}}); };
    // Without anything in flight the wait is 60 seconds for the selected row, 120 for its
    // neighbours, 300 elsewhere and 1800 in a collapsed repository, even for the selected row. A
    // queued pull request or a fresh merge request brings it down to 30 despite the collapse.
    const std::vector<Case> cases = {
        {"the selected row", selected, {}, nothing, selected, 60},
        {"the selected repository's other rows", selected, {}, nothing, sibling, 120},
        {"another repository", selected, {}, nothing, elsewhere, 300},
        {"nothing selected", std::nullopt, {}, nothing, sibling, 300},
        {"collapsed, even when selected", selected, {app.path}, nothing, selected, 1800},
        {"queued, even when collapsed",
         selected,
         {app.path},
         [&] {
             showPending();
             model->setQueuedNumbers({{app.path, {11}}});
         },
         sibling,
         30},
        {"checks pending for ten minutes",
         selected,
         {},
         [&] {
             // The sibling would wait 120 seconds as a neighbour of the selected row. Ten minutes
             // of pending checks shorten that to 30.
             showPending();
             markPending(600);
         },
         sibling,
         30},
        {"checks pending for two hours",
         selected,
         {},
         [&] {
             // After two hours the pending checks no longer speed anything up, and the neighbour's
             // 120 seconds apply again.
             showPending();
             markPending(7200);
         },
         sibling,
         120},
        {"pending without a mark",
         std::nullopt,
         {},
         [&] {
             // Pending checks without a known start do not count as recent. With nothing selected
             // the row stays at the plain 300.
             showPending();
             markPending(std::nullopt);
         },
         sibling,
         300},
        {"a merge requested just now",
         std::nullopt,
         {app.path},
         [&] {
             // The checks are set to SUCCESS so that the pending rule cannot explain the result.
             // The 30 seconds come from the merge mark alone, and they hold although the
             // repository is collapsed.
             auto merging = pending;
             merging.checks = "SUCCESS";
             model->setBranchPullRequests({{app.path + "#sibling", merging}});
             // The store gets the rig's clock, so that the mark is dated by the same time the test
             // works with.
             PullRequestStore(gh.client(), rig.store, {}, [&] {
                 return rig.clock.now;
             }).markMergeRequested(app.path, {"sibling"});
         },
         sibling,
         30},
    };
    for (const auto& c : cases) {
        // Resets what the model holds between cases. Marks written to rig.store are not reset
        // here, so the order of the cases matters: the merge mark on sibling comes last, where no
        // later case can be shortened by it.
        model->setBranchPullRequests({});
        model->setQueuedNumbers({});
        model->setSelection(c.selection);
        c.arrange();
        EXPECT_EQ(model->interval(c.row, c.collapsed), c.seconds) << c.name;
    }
    // A closed pull request is never in flight.
    auto closed = pending;
    // Everything else still speaks for 30 seconds: number 11 is queued, its checks are pending and
    // the last case marked a merge for this branch. The closed state alone brings the row back to
    // 300.
    closed.state = "CLOSED";
    model->setSelection(std::nullopt);
    model->setBranchPullRequests({{app.path + "#sibling", closed}});
    model->setQueuedNumbers({{app.path, {11}}});
    EXPECT_EQ(model->interval(sibling, {}), 300);
}

TEST_F(PullRequestStatus, TheMainCheckoutIsRefreshedOnlyOffItsDefaultBranchAndCollapsedRowsWait) {
    answerListing("side", {});
    load();
    EXPECT_TRUE(listedBranches().empty());

    // Leaving the default branch is what makes the main checkout worth asking about.
    rig.sandbox.git(app.path, {"checkout", "-q", "-b", "side"});
    // Forced, because the clock has not moved since load() and the test does not wait for an
    // interval.
    refresh(app.path);
    EXPECT_EQ(listedBranches(), Words{"side"});

    // Collapsed: asked again only after half an hour.
    rig.defaults->set(DashboardModel::collapsedRepositoriesKey,
                      UserDefaults::Value("/somewhere\n\n" + app.path));
    // The collapsed paths are stored one per line, and here an unrelated path and an empty line
    // stand before app's. At 1799 seconds the row is not yet due; one more second reaches the 1800
    // of a collapsed row.
    rig.clock.advance(1799);
    refresh();
    EXPECT_EQ(listedBranches().size(), 1u);
    rig.clock.advance(1);
    refresh();
    EXPECT_EQ(listedBranches().size(), 2u);
}

TEST_F(PullRequestStatus, AFailingListingIsHeldAndReleasedByTheNextSuccess) {
    rig.addWorktree(app, "topic", "topic");
    // The gh run ends with exit code 1 and this error text, and without any output.
    gh.answer(listingWords("topic"), "", 1, "gh: Validation Failed (HTTP 422)");
    load();
    const std::string reading = "Pull requests for app";
    EXPECT_TRUE(rig.status.isHolding(reading));
    // A failure leaves no entry at all. An empty entry would claim that the branch was read and
    // has no pull request.
    EXPECT_FALSE(model->branchPullRequests().contains(app.path + "#topic"));

    gh.clearAnswers();
    answerQueues({});
    answerListing("topic", {restRow(3, "topic", "open")});
    rig.clock.advance(300);
    refresh();
    EXPECT_FALSE(rig.status.isHolding(reading));
    EXPECT_EQ(shown("topic")->number, 3);
    // Released before its hold ran out: the user never hears of it.
    rig.clock.advanceAndDeliver(90);
    // The message after << is evaluated only when the expectation fails, so reading entry 0 does
    // no harm while the list is empty.
    EXPECT_TRUE(rig.errors.entries().empty()) << rig.errors.entries()[0].message;

    // Not released in time: reported, and the row keeps what it showed.
    gh.clearAnswers();
    answerQueues({});
    gh.answer(listingWords("topic"), "", 1, "gh: Validation Failed (HTTP 422)");
    rig.clock.advance(300);
    refresh();
    // 89 seconds are still silent and the 90th brings the report, so the hold lasts exactly 90
    // seconds from the failed reading.
    rig.clock.advanceAndDeliver(89);
    EXPECT_TRUE(rig.errors.entries().empty());
    rig.clock.advanceAndDeliver(1);
    ASSERT_EQ(rig.errors.entries().size(), 1u);
    EXPECT_TRUE(rig.errors.entries()[0].message.starts_with(reading + ": "))
        << rig.errors.entries()[0].message;
    // The earlier answer, number 3, survives the failed reading, where the very first failure had
    // nothing to keep.
    EXPECT_EQ(shown("topic")->number, 3);
}

TEST_F(PullRequestStatus, ARepositoryWithoutAGitHubRemoteIsNeverAskedAndNeverFails) {
    Repository local = rig.makeRepository("local");
    rig.addWorktree(local, "work", "work");
    load();
    // Both passes are forced and come 300 seconds apart, so the silence is not explained by the
    // row not being due. app adds no listing either, since its only checkout is on the default
    // branch.
    for (int pass = 0; pass < 2; ++pass) {
        rig.clock.advance(300);
        refresh(local.path);
    }
    EXPECT_FALSE(rig.status.isHolding("Pull requests for local"));
    EXPECT_TRUE(rig.errors.entries().empty()) << rig.errors.entries()[0].message;
    EXPECT_TRUE(listedBranches().empty());
    EXPECT_TRUE(model->branchPullRequests().empty());
}

TEST_F(PullRequestStatus, WhileGitHubIsDownOnlyTheSelectedRowIsAskedUnlessItsRepositoryIsForced) {
    auto looked = rig.addWorktree(app, "looked", "looked");
    rig.addWorktree(app, "waiting", "waiting");
    // A 502 makes GitHub count as unavailable, which changes who is asked. The 422 in the test
    // above was a failure of one reading.
    gh.answer(listingWords("looked"), "", 1, "HTTP 502: Bad Gateway");
    gh.answer(listingWords("waiting"), "", 1, "HTTP 502: Bad Gateway");
    load();
    ASSERT_TRUE(rig.status.isUnavailable());
    model->setSelection(row(looked));
    refresh(); // a new selection re-reads its repository once, as if forced
    // Marks the listings made so far; the checks below look only at what comes after it.
    auto before = listedBranches().size();

    rig.clock.advance(300);
    refresh();
    auto asked = listedBranches();
    EXPECT_EQ(Words(asked.begin() + before, asked.end()), Words{"looked"});

    rig.clock.advance(300);
    refresh(app.path);
    asked = listedBranches();
    // Skips one more entry, the "looked" listing already checked above. Forcing the repository
    // brings "waiting" back in although GitHub is still down.
    auto forced = Words(asked.begin() + before + 1, asked.end());
    std::sort(forced.begin(), forced.end());
    EXPECT_EQ(forced, (Words{"looked", "waiting"}));
}

TEST_F(PullRequestStatus, AMergeSeenOnAnUnselectedRowCleansItsWorktreeUp) {
    auto done = rig.addWorktree(app, "done", "done");
    auto looked = rig.addWorktree(app, "looked", "looked");
    auto dirty = rig.addWorktree(app, "dirty", "dirty");
    const std::vector<std::pair<std::string, std::int64_t>> rows = {{"done", 1}, {"looked", 2}, {"dirty", 3}};
    for (const auto& [branch, number] : rows) {
        answerListing(branch, {restRow(number, branch, "open")});
        // Open pull requests are read in full, so each of the three needs a "pr view" answer
        // during the first load.
        gh.answer({"pr", "view", std::to_string(number), "--json", GitHubClient::viewFields()},
                  viewAnswer(number, branch));
    }
    // This reading records the three as open. Without it the next one would have no change from
    // open to merged to observe.
    load();
    model->setSelection(row(looked));
    // An uncommitted file is enough to keep this worktree from being removed.
    testing::writeFile(dirty + "/NOTES", "uncommitted\n");

    gh.clearAnswers();
    answerQueues({});
    // All three come back merged in the same pass, so what happens to each depends only on its
    // worktree: clean, selected or with changes.
    for (const auto& [branch, number] : rows)
        answerListing(branch, {restRow(number, branch, "closed",
                                       R"(,"merged_at":")" + rig.clock.now.iso8601() + R"(","closed_at":")" +
                                           rig.clock.now.iso8601() + "\"")});
    rig.clock.advance(300);
    refresh();

    EXPECT_FALSE(std::filesystem::exists(done));
    // git prints nothing when no branch matches, so the empty output shows that the local branch
    // went together with the worktree.
    EXPECT_EQ(rig.sandbox.git(app.path, {"branch", "--list", "done"}), "");
    EXPECT_TRUE(std::filesystem::exists(looked)); // the user is looking at it
    EXPECT_TRUE(std::filesystem::exists(dirty + "/NOTES"));
    std::vector<std::string> messages;
    for (const auto& entry : rig.errors.entries())
        messages.push_back(entry.message);
    // One message in total: the removed worktree and the selected one are passed over without a
    // word.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "app: `dirty`: merged but has uncommitted changes; left in place for you to review"}));
    // A worktree left in place is reported as a notice, not as a failure.
    EXPECT_FALSE(rig.errors.entries()[0].isError);
    EXPECT_EQ(shown("looked")->state, "MERGED");

    // Seen merged again: no longer a change from open, so nothing more happens.
    rig.errors.clear();
    rig.clock.advance(300);
    refresh();
    EXPECT_TRUE(rig.errors.entries().empty());
}

// --- Branch cache and merge queues ---------------------------------------------------------------------

TEST_F(PullRequestStatus, AfterARestartTheBranchMapComesBackBeforeAnyGhCall) {
    auto path = rig.addWorktree(app, "topic", "topic");
    answerListing("topic", {restRow(5, "topic", "open")});
    gh.answer({"pr", "view", "5", "--json", GitHubClient::viewFields()}, viewAnswer(5, "topic"));
    load();
    ASSERT_EQ(shown("topic")->number, 5);
    // Drops what the model held in memory. The rig and its store live on, so the next model finds
    // what was persisted, as after a restart.
    model.reset();

    gh.clearAnswers(); // from now on every gh run fails
    makeModel();
    WorktreeItem item;
    item.worktree = Worktree{"app", app.path, "topic", path};
    EXPECT_EQ(model->pullRequest(item)->number, 5); // from the branch cache, before any reading
    EXPECT_TRUE(model->branchPullRequests().empty());

    // Compared with the number of runs at the first signal below. If both are equal, the map was
    // filled before the refresh started gh.
    const auto runs = gh.runs().size();
    std::optional<std::size_t> runsAtFill;
    QObject::connect(model.get(), &DashboardModel::branchPullRequestsChanged, model.get(), [&] {
        // Keeps the first signal only. A later one may come after gh was run and would say nothing
        // about the order.
        if (!runsAtFill)
            runsAtFill = gh.runs().size();
    });
    refresh();
    ASSERT_TRUE(runsAtFill);
    EXPECT_EQ(*runsAtFill, runs);
    // "Full 5" is the title from the earlier "pr view" answer. As gh now fails, it can only come
    // from the store.
    EXPECT_EQ(shown("topic")->title, "Full 5");
    EXPECT_EQ(model->pullRequest(item)->number, 5);
}

TEST_F(PullRequestStatus, MergeQueuesAreAskedEveryHalfMinuteOnlyWhileSomethingMoves) {
    // Removes the empty queue answered in SetUp before number 7 takes its place.
    gh.clearAnswers();
    answerQueues({7});
    load();
    EXPECT_EQ(queueRequests(), 1);
    EXPECT_EQ(model->queuedNumbers(), (std::map<std::string, std::set<std::int64_t>>{{app.path, {7}}}));

    struct Step {
        const char* name;
        double wait;
        // std::nullopt leaves the previous answer standing, while an empty list is a new answer: a
        // queue without entries.
        std::optional<std::vector<std::int64_t>> queue; // a new answer, when given
        std::function<void()> arrange;
        // All queue requests since the start, the one made by load() included.
        int requests;
    };
    auto nothing = [] {};
    // With 7 queued the queue is due after 30 seconds; that second request finds it empty. Another
    // 30 seconds are then too few, and 270 more make up the 300 of a quiet repository, giving
    // request 3. The merge mark shortens the wait to 30 again, giving request 4.
    const std::vector<Step> steps = {
        {"queued: due after 30 s", 30, std::vector<std::int64_t>{}, nothing, 2},
        {"empty queue: not due after 30 s", 30, std::nullopt, nothing, 2},
        {"empty queue: due after 300 s", 270, std::nullopt, nothing, 3},
        {"a merge just requested: due after 30 s", 30, std::nullopt,
         [&] {
             PullRequestStore(gh.client(), rig.store, {}, [&] {
                 return rig.clock.now;
             }).markMergeRequested(app.path, {"main"});
         },
         4},
    };
    for (const auto& step : steps) {
        if (step.queue) {
            gh.clearAnswers();
            answerQueues(*step.queue);
        }
        // Runs before the clock moves, so the merge mark is as old as the step's wait, 30 seconds,
        // when the pass looks at it.
        step.arrange();
        rig.clock.advance(step.wait);
        refresh();
        EXPECT_EQ(queueRequests(), step.requests) << step.name;
    }
    // The repository keeps its entry with an empty set: its queue was read and nothing is in it.
    EXPECT_EQ(model->queuedNumbers(), (std::map<std::string, std::set<std::int64_t>>{{app.path, {}}}));
}

} // namespace
} // namespace corvanta
