#pragma once

// A pull-request store on a temporary state document, over the gh stand-in and a real repository
// whose origin is acme/tool on GitHub, with a clock and a battery the test sets.

#include "CorvantaData/PullRequests/PullRequestStore.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"

#include <string>
#include <vector>

namespace corvanta::testing {

using Words = std::vector<std::string>;

struct StoreFixture {
    GitSandbox sandbox;
    Repository repository = sandbox.makeRepository("tool");
    TemporaryDirectory stateFolder;
    GhStandIn gh;
    // Whole seconds near the real time: the document trims fetch times older than a day by the real clock.
    Date clock = Date::now().wholeSeconds();
    bool onBattery = false;
    bool online = true;

    StoreFixture() {
        sandbox.git(repository.path, {"remote", "add", "origin", "https://github.com/acme/tool.git"});
        sandbox.record(repository.path); // as the user recorded it
    }

    const std::string& path() const { return repository.path; }
    MetadataStore metadata() const { return MetadataStore(stateFolder / "state.json"); }
    PullRequestStore store() {
        return PullRequestStore(
            gh.client(online), metadata(), [this] { return onBattery; }, [this] { return clock; });
    }
    void advance(double seconds) { clock = clock.adding(seconds); }
    // A change made by somebody other than the store.
    void change(const MetadataStore::Mutation& mutation) const { metadata().updatePersisting(mutation); }
    AppMetadata document() const { return metadata().load(); }
};

inline PullRequestSummary openSummary(std::int64_t number, const std::string& branch,
                                      const std::string& head) {
    PullRequestSummary summary;
    summary.number = number;
    summary.title = "PR " + std::to_string(number);
    summary.url = "https://github.com/acme/tool/pull/" + std::to_string(number);
    summary.headBranch = branch;
    summary.baseBranch = "main";
    summary.headCommit = head;
    summary.checks = "FAILURE";
    summary.failingCheckLinks = {"https://github.com/acme/tool/actions/runs/1/job/2"};
    summary.optionalFailures = 1;
    return summary;
}

inline PullRequestSummary withState(PullRequestSummary summary, const std::string& state) {
    summary.state = state;
    return summary;
}

// gh's "pr view" answer for one pull request.
inline std::string viewJSON(std::int64_t number, const std::string& branch, const std::string& head,
                            const std::string& state = "OPEN", const std::string& conclusion = "FAILURE") {
    return R"({"number":)" + std::to_string(number) +
           R"(,"title":"PR","url":"https://github.com/acme/tool/pull/)" + std::to_string(number) +
           R"(","headRefName":")" + branch + R"(","headRefOid":")" + head +
           R"(","baseRefName":"main","state":")" + state +
           R"(","isDraft":false,"author":{"login":"octocat"},"body":"","labels":[],)"
           R"("statusCheckRollup":[{"__typename":"CheckRun","name":"build","status":"COMPLETED","conclusion":")" +
           conclusion + R"(","detailsUrl":"https://github.com/acme/tool/actions/runs/1/job/2"}]})";
}

// The gh calls that read the conversation of pull request 12: its review threads, reviews and comments,
// and the review comments over REST when the threads cannot be read.
namespace conversationCalls {
inline const Words threadsWords{"api", "graphql",    "--paginate", "--slurp",   "-f", "*",
                                "-f",  "owner=acme", "-f",         "name=tool", "-F", "number=12"};
inline const Words reviewsWords{"api", "repos/{owner}/{repo}/pulls/12/reviews?per_page=100", "--paginate",
                                "--slurp"};
inline const Words commentsWords{"api", "repos/{owner}/{repo}/issues/12/comments?per_page=100", "--paginate",
                                 "--slurp"};
inline const Words restWords{"api", "repos/{owner}/{repo}/pulls/12/comments?per_page=100", "--cache", "60s"};
} // namespace conversationCalls

inline Words viewWords(std::int64_t number) {
    return {"pr", "view", std::to_string(number), "--json", GitHubClient::viewFields()};
}

} // namespace corvanta::testing
