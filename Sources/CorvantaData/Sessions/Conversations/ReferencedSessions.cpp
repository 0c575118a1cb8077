/*
 * Starts agent sessions from a GitHub issue, pull request or security advisory. The three
 * session-creating paths clear the agent's quarantine, start a version probe on another thread,
 * fetch the item, make a worktree, and collect the probe's answer last, as an argument to the
 * pipeline's start. The two launch paths only fetch the item and hand its prompt to the pipeline
 * for an existing worktree. A failed fetch therefore comes before any worktree is made or touched.
 */
#include "CorvantaData/Sessions/Conversations/ReferencedSessions.h"

#include <future>

namespace corvanta {

namespace {

// The version probe running beside the fetch and the worktree step. It never outlives the launch:
// a launch that fails stops it and waits for it.
class VersionProbe {
public:
    // The lambda holds its own copy of the probe function, so the thread doesn't depend on the
    // pipeline reference. It runs on its own thread at once, since a deferred task would do
    // nothing until version() asked.
    VersionProbe(const SessionPipeline& pipeline, AgentKind agent)
        : answer_(std::async(std::launch::async, [probe = pipeline.probeVersion, agent,
                                                  stop = stop_.get_token()] { return probe(agent, stop); })) {
    }
    VersionProbe(const VersionProbe&) = delete;
    VersionProbe& operator=(const VersionProbe&) = delete;
    // Taking the answer leaves the future invalid, so after version() there is nothing to stop.
    // Otherwise an exception is unwinding the launch: without the stop request, the wait would
    // last as long as the probe's normal run.
    ~VersionProbe() {
        if (answer_.valid()) {
            stop_.request_stop();
            answer_.wait();
        }
    }

    // Blocks until the probe ends. A probe that throws counts as an unknown version, so it can't
    // fail the launch. The future gives its answer once, so call this at most once.
    std::optional<std::string> version() {
        try {
            return answer_.get();
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    // Declared before the future because members are initialized in this order and the task's
    // initializer takes a token from it.
    std::stop_source stop_;
    std::future<std::optional<std::string>> answer_;
};

std::string pullRequestName(std::int64_t number) {
    return "pr-" + std::to_string(number);
}

} // namespace

std::string ReferencedSessions::availableBranch(const Repository& repository, const std::string& base) const {
    if (!git.branchExists(repository, base))
        return base;
    // With "improvements" and "improvements-2" taken, the loop returns "improvements-3". Nothing
    // is reserved; the name is only free at the moment of the check.
    for (std::int64_t suffix = 2;; ++suffix) {
        auto candidate = base + "-" + std::to_string(suffix);
        if (!git.branchExists(repository, candidate))
            return candidate;
    }
}

std::string ReferencedSessions::createSessionFromIssue(std::int64_t number, const Repository& repository,
                                                       const std::string& context, AgentKind agent,
                                                       const AgentLaunchOptions& options,
                                                       const std::optional<std::string>& baseBranch) const {
    // Must come before the probe, which may use the agent's tool as soon as its thread starts.
    pipeline.clearQuarantine(agent);
    VersionProbe probe(pipeline, agent);
    auto issue = github.issue(repository.path, number);
    auto prompt = GitHubClient::issuePrompt(number, issue.title, issue.body, context);
    // Issue 12 titled "Fix login" passes "issue-12-Fix login" as the text to name the branch from.
    auto branch = pipeline.branchForPrompt(repository, "issue-" + std::to_string(number) + "-" + issue.title);
    auto path = pipeline.createWorktreePath(repository, branch, baseBranch);
    return pipeline.start(prompt, agent, options, repository, branch, path, probe.version());
}

std::string ReferencedSessions::createSessionFromPullRequest(std::int64_t number,
                                                             const Repository& repository,
                                                             const std::string& context, AgentKind agent,
                                                             const AgentLaunchOptions& options) const {
    pipeline.clearQuarantine(agent);
    VersionProbe probe(pipeline, agent);
    auto detail = github.pullRequestDetail(repository.path, number);
    auto prompt = GitHubClient::pullRequestPrompt(number, detail.title, detail.body, context);
    // The worktree starts detached because the checkout that follows runs inside it and needs the
    // folder to exist.
    auto path = pipeline.createDetachedWorktreePath(repository, pullRequestName(number));
    // gh's checkout fetches and may add a fork remote: one remote operation of the repository at a
    // time.
    git.withRemoteOperation(path, [&] { github.checkoutPullRequest(path, number); });
    // The session carries the pull request's head branch; for number 42 with no head branch
    // reported, it is "pr-42".
    auto branch = detail.headBranch.empty() ? pullRequestName(number) : detail.headBranch;
    // Filling the cache only helps later pushes, so an error here is dropped and the launch goes
    // on.
    try {
        forkRemote(path, branch);
    } catch (...) {
    }
    return pipeline.start(prompt, agent, options, repository, branch, path, probe.version());
}

std::string ReferencedSessions::createSessionFromAdvisory(
    const std::string& ghsaID, const Repository& repository, const std::string& context, AgentKind agent,
    const AgentLaunchOptions& options, const std::optional<std::string>& baseBranch) const {
    pipeline.clearQuarantine(agent);
    VersionProbe probe(pipeline, agent);
    auto advisory = github.securityAdvisory(repository.path, ghsaID);
    // Only the fixed stem goes into the branch name; the advisory's text reaches the agent through
    // the prompt alone.
    auto branch = availableBranch(repository, std::string(advisoryBranch));
    auto path = pipeline.createWorktreePath(repository, branch, baseBranch);
    auto prompt = GitHubClient::advisoryPrompt(advisory, context);
    return pipeline.start(prompt, agent, options, repository, branch, path, probe.version());
}

std::string ReferencedSessions::launchAgentFromIssue(std::int64_t number, const Worktree& worktree,
                                                     const std::string& context, AgentKind agent,
                                                     const AgentLaunchOptions& options) const {
    // The lookup uses the repository's path, while the launch uses the worktree itself.
    auto issue = github.issue(worktree.repositoryPath, number);
    return pipeline.launchAgent(worktree, GitHubClient::issuePrompt(number, issue.title, issue.body, context),
                                agent, options);
}

std::string ReferencedSessions::launchAgentFromAdvisory(const std::string& ghsaID, const Worktree& worktree,
                                                        const std::string& context, AgentKind agent,
                                                        const AgentLaunchOptions& options) const {
    auto advisory = github.securityAdvisory(worktree.repositoryPath, ghsaID);
    return pipeline.launchAgent(worktree, GitHubClient::advisoryPrompt(advisory, context), agent, options);
}

} // namespace corvanta
