#pragma once

// The pull-request tab over the real services (PullRequestsRig) with an error log, a service status
// and a network route of its own, a GitHub remote named origin whose main branch is known, and
// GitHub's answers written the way gh gives them.

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUITests/Support/FakeClock.h"
#include "PRFeatureTests/Support/PullRequestsRig.h"

#include <QCoroFuture>
#include <QPromise>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

struct PullRequestsTabRig : PullRequestsRig {
    FakeClock clock;
    ErrorLog errors;
    ServiceStatus status{errors, ServiceStatus::Clock{[this] { return clock.current(); }, clock.scheduler()}};
    bool online = true;

    PullRequestsTabRig() {
        sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/widgets.git"});
        sandbox.record(repository.path); // as the user recorded it
        sandbox.git(repository.path, {"update-ref", "refs/remotes/origin/main", "HEAD"});
        sandbox.git(repository.path,
                    {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    }

    // The tasks a model starts hold it: they have ended once every model made here is gone. Nothing
    // of the rig may go before that, since the models point at its log and status.
    ~PullRequestsTabRig() {
        processEventsUntil([&] {
            return std::all_of(made.begin(), made.end(), [](const auto& model) { return model.expired(); });
        });
    }

    PullRequestsEnvironment tabEnvironment() {
        auto environment = this->environment();
        environment.errorLog = &errors;
        environment.serviceStatus = &status;
        environment.isOnline = [this] { return online; };
        return environment;
    }

    // A tab of the feature worktree's folder, opened for `branch`.
    std::shared_ptr<PullRequestsModel> tab(std::optional<std::string> branch = "feature",
                                           std::optional<std::string> defaultBranch = "main",
                                           std::vector<WorktreeItem> items = {}) {
        auto model =
            PullRequestsModel::make(repository, std::move(branch), worktree, std::move(defaultBranch),
                                    std::move(items), gh.client(online), service(), store, tabEnvironment());
        made.push_back(model);
        return model;
    }
    // The tab of the feature worktree, which the main window lists as an item.
    std::shared_ptr<PullRequestsModel> itemTab() { return tab("feature", "main", {featureItem()}); }

    WorktreeItem featureItem() const {
        WorktreeItem item;
        item.worktree = featureWorktree();
        return item;
    }

    PullRequestStore pullRequests() const {
        return PullRequestStore(gh.client(), store, [] { return false; });
    }

    // The listing of a branch's pull requests as the store asks GitHub for it.
    static std::vector<std::string> branchListing(const std::string& branch) {
        return {"api", "--include",
                "repos/acme/widgets/pulls?state=all&per_page=10&head=" +
                    GitHubClient::percentEncoded("acme:" + branch)};
    }
    // One pull request of that listing; `state` is "open", "closed" or "merged".
    static std::string restRow(std::int64_t number, const std::string& state,
                               const std::string& branch = "feature", const std::string& base = "main") {
        auto n = std::to_string(number);
        auto extra = state == "merged" ? std::string(R"(,"merged_at":"2025-01-02T03:04:05Z")") : "";
        return R"({"number":)" + n + R"(,"title":"Change )" + n +
               R"(","html_url":"https://github.com/acme/widgets/pull/)" + n + R"(","state":")" +
               (state == "merged" ? "closed" : state) + R"(","head":{"ref":")" + branch +
               R"(","sha":"0123456789abcdef0123456789abcdef01234567"},"base":{"ref":")" + base + R"("})" +
               extra + "}";
    }
    static std::string restAnswer(const std::vector<std::string>& rows) {
        std::string body = "[";
        for (std::size_t index = 0; index < rows.size(); ++index)
            body += (index ? "," : "") + rows[index];
        return "HTTP/2.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body + "]";
    }

    // gh's "pr view" of one pull request.
    static std::vector<std::string> view(std::int64_t number) {
        return {"pr", "view", std::to_string(number), "--json", GitHubClient::viewFields()};
    }
    static std::string viewAnswer(std::int64_t number, const std::string& title,
                                  const std::string& labels = "[]") {
        auto n = std::to_string(number);
        return R"({"number":)" + n + R"(,"title":")" + title +
               R"(","url":"https://github.com/acme/widgets/pull/)" + n +
               R"(","headRefName":"feature","headRefOid":"0123456789abcdef0123456789abcdef01234567",)"
               R"("baseRefName":"main","state":"OPEN","isDraft":false,"author":{"login":"octocat"},"body":"",)"
               R"("labels":)" +
               labels + R"(,"mergeable":"MERGEABLE","reviewDecision":"APPROVED","statusCheckRollup":[]})";
    }

    std::int64_t cacheGeneration() const { return defaults->integer(UtilityTabTarget::pullRequestCacheKey); }

    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& entry : errors.entries())
            found.push_back(entry.message);
        return found;
    }

private:
    std::vector<std::weak_ptr<PullRequestsModel>> made;
};

// A listing summary as a test writes it.
inline PullRequestSummary listed(std::int64_t number, std::string state = "OPEN",
                                 std::string head = "feature", std::string base = "main") {
    PullRequestSummary made;
    made.number = number;
    made.title = "Change " + std::to_string(number);
    made.url = "https://github.com/acme/widgets/pull/" + std::to_string(number);
    made.headBranch = std::move(head);
    made.baseBranch = std::move(base);
    made.state = std::move(state);
    return made;
}

// An answer the test gives when it chooses: a replaced operation awaits `future`.
template <class T> struct Gate {
    std::shared_ptr<QPromise<T>> promise = [] {
        auto made = std::make_shared<QPromise<T>>();
        made->start();
        return made;
    }();

    QCoro::Task<T> wait() const {
        auto future = promise->future();
        auto value = co_await future;
        co_return value;
    }
    void open(T value) const {
        promise->addResult(std::move(value));
        promise->finish();
    }
};

} // namespace corvanta::testing
