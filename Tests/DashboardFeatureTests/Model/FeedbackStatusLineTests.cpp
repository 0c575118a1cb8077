// The feedback status line of a row, as the model gives it from the stored loops and the row's pull
// request: the fetched one, or the one the stored cache knows before the first fetch answers.

#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The capitals matter to the cases below: a record stored under the all-lower-case path must not
// be found for this worktree.
const std::string repository = "/repos/Alpha";
const std::string worktree = "/worktrees/Alpha/Topic";
const std::string url = "https://github.com/Acme/Alpha/pull/7";

// Number and URL are the same in every record, so the cases differ in the repository, the key a
// record is stored under, whether it runs and its activity text. An empty pending text leaves the
// loop without an activity of its own.
PullRequestAutomation record(const std::string& repositoryPath, bool running, std::string pending = "") {
    PullRequestAutomation made(repositoryPath, 7, url);
    made.isAutomatic = running;
    made.pending = std::move(pending);
    return made;
}

TEST(FeedbackStatusLine, LinesAsATable) {
    struct Case {
        const char* name;
        std::map<std::string, PullRequestAutomation> records;
        std::optional<std::string> pullRequestURL;
        std::optional<std::string> line;
        bool fetched = false; // the pull request as the first fetch gave it, else only the stored cache
    };
    const std::string local = "local:" + worktree;
    // The key is taken from the URL in its usual case, and one case below must reach it from the
    // same URL in capitals.
    const std::string remote = PullRequestAutomation::key(url);
    std::vector<Case> cases{
        {"nothing stored", {}, url, std::nullopt},
        {"a running loop without an activity of its own shows its status alone",
         {{remote,
           [] {
               // Automatic mode is switched off again and an attempt set, so the attempt alone
               // makes the loop count as running. With automatic mode left on, the empty activity
               // would read "Waiting for the next feedback refresh" instead.
               auto r = record(repository, true);
               r.isAutomatic = false;
               r.attempt = AutofixAttempt{};
               return r;
           }()}},
         url,
         "Running"},
        {"the activity follows a middle dot",
         {{remote, record(repository, true, "Waiting for CI")}},
         url,
         "Running \u00b7 Waiting for CI"},
        {"the fetched pull request finds its loop too",
         {{remote, record(repository, true, "Waiting for CI")}},
         url,
         "Running \u00b7 Waiting for CI",
         true},
        {"automatic mode waits for the next refresh",
         {{remote, record(repository, true)}},
         url,
         "Running \u00b7 Waiting for the next feedback refresh"},
        {"the pull request's URL is matched in lower case",
         {{remote, record(repository, true, "Fixing")}},
         "HTTPS://GITHUB.COM/ACME/ALPHA/PULL/7",
         "Running \u00b7 Fixing"},
        {"the local record comes first",
         {{local, record(repository, true, "Local")}, {remote, record(repository, true, "Remote")}},
         url,
         "Running \u00b7 Local"},
        {"a local key keeps its letter case",
         {{"local:/worktrees/alpha/topic", record(repository, true, "x")}},
         std::nullopt,
         std::nullopt},
        {"without a pull request only the local key counts",
         {{remote, record(repository, true, "Remote")}},
         std::nullopt,
         std::nullopt},
        {"a finished loop gives no line, whatever its activity",
         {{remote, record(repository, false, "Pushed")}},
         url,
         std::nullopt},
        {"a stopped local loop gives way to the running remote one",
         {{local, record(repository, false, "Local")}, {remote, record(repository, true, "Remote")}},
         url,
         "Running \u00b7 Remote"},
        {"another repository's record gives no line",
         {{local, record("/repos/alpha", true, "Local")}},
         url,
         std::nullopt},
    };
    // Only the worktree is set on the row, so the model has to find the pull request itself, by
    // repository and branch.
    WorktreeItem item;
    item.worktree = Worktree{"Alpha", repository, "topic", worktree};
    const auto branch = PullRequestStore::branchKey(repository, "topic");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the records and cached pull requests of one case out of
        // the next.
        testing::DashboardRig rig;
        std::optional<PullRequestSummary> pull;
        if (c.pullRequestURL) {
            pull = PullRequestSummary{};
            pull->number = 7;
            pull->url = *c.pullRequestURL;
            pull->headBranch = "topic";
        }
        // The store is filled before the model is made. A fetched case leaves the cache empty, so
        // its pull request can only come through setBranchPullRequests below; the other cases with
        // a URL rely on the cache alone.
        rig.store.update([&](AppMetadata& stored) {
            stored.pullRequestAutomation = c.records;
            if (pull && !c.fetched)
                stored.pullRequestCache[branch] = *pull;
        });
        auto model = rig.model();
        if (c.fetched)
            model->setBranchPullRequests({{branch, pull}});
        // Both sides are optionals: an expected nullopt means no line at all, which an empty
        // string would not satisfy.
        EXPECT_EQ(model->feedbackStatus(item), c.line);
        // The writes are finished while this case's rig still exists; the model is declared after
        // the rig and so is destroyed before it.
        model->finishWrites();
    }
}

} // namespace
} // namespace corvanta
