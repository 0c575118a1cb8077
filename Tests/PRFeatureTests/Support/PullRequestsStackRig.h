#pragma once

// The pull-request tab of a linked worktree whose repository has a bare origin (its HEAD naming
// main), so that stacks, pushes and rebase needs are read by the real services. Commits get fixed,
// increasing dates so that git lists branches in a known order.

#include "PRFeatureTests/Support/PullRequestsRig.h"

#include <string>
#include <vector>

namespace corvanta::testing {

struct PullRequestsStackRig : PullRequestsRig {
    std::string origin = sandbox.makeBareRemote("origin.git");

    PullRequestsStackRig() {
        sandbox.git(repository.path, {"remote", "add", "origin", origin});
        sandbox.git(repository.path, {"push", "-q", "-u", "origin", "main"});
        sandbox.git(repository.path, {"remote", "set-head", "origin", "main"});
        sandbox.record(repository.path); // as the user recorded it
    }

    std::string gitIn(const std::string& directory, std::vector<std::string> words) const {
        return sandbox.git(directory, std::move(words));
    }
    // Commits one new file in `directory` on its checked-out branch; returns the new tip.
    std::string commit(const std::string& directory, const std::string& label) {
        clock += 60;
        auto file = label + "-" + std::to_string(++files) + ".txt";
        return sandbox.commitFile(directory, file, file + "\n", "Add " + file, clock);
    }
    // In the worktree: a new branch at the checked-out one, with one commit.
    std::string stackBranch(const std::string& name) {
        gitIn(worktree, {"checkout", "-q", "-b", name});
        return commit(worktree, name);
    }
    std::string currentBranch() const {
        auto name = gitIn(worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
        return name.substr(0, name.find('\n'));
    }

    // The sidebar row of the worktree, on the branch it has checked out.
    WorktreeItem item() const {
        WorktreeItem made;
        made.worktree = Worktree{repository.name, repository.path, currentBranch(), worktree};
        return made;
    }
    // The tab of the worktree, listed from its row.
    std::shared_ptr<PullRequestsModel> tab() const {
        return modelFor(currentBranch(), worktree, "main", {item()});
    }

    // Stores a listing for the branch as if it had just been fetched.
    void storeListing(const std::string& branch, const std::vector<PullRequestSummary>& summaries) const {
        PullRequestStore(gh.client(), store)
            .rememberListing(repository.path, GitHubClient::ListScope::branch(branch), summaries);
    }

    long clock = 1'700'000'000;
    int files = 0;
};

// An open pull request of `head` onto `base`.
inline PullRequestSummary openPullRequest(std::int64_t number, const std::string& head,
                                          const std::string& base, const std::string& state = "OPEN") {
    PullRequestSummary made;
    made.number = number;
    made.title = "Change " + head;
    made.url = "https://github.com/acme/widgets/pull/" + std::to_string(number);
    made.headBranch = head;
    made.baseBranch = base;
    made.state = state;
    return made;
}

} // namespace corvanta::testing
