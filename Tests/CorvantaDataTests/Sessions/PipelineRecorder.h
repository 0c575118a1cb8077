/*
 * Gives out pipelines whose steps all write into one recorder, which must therefore outlive each
 * pipeline made from it and the launches that use them. The fields version and probeAwaitsStop
 * steer the probe and belong to the setup before a launch. The lists and the counter fill up as
 * the steps run, under one mutex, so steps may come from several threads.
 */
#pragma once

// A new-session pipeline whose worktree steps make real git worktrees and whose other steps only
// record what they were asked, so that launches built on it can be followed step by step.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Sessions/Launch/SessionPipeline.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta::testing {

struct PipelineRecorder {
    struct Start {
        std::string prompt;
        AgentKind agent;
        AgentLaunchOptions options;
        Repository repository;
        std::string branch;
        std::string path;
        std::optional<std::string> probed;
        bool operator==(const Start&) const = default;
    };
    struct Launch {
        Worktree worktree;
        std::string prompt;
        AgentKind agent;
        AgentLaunchOptions options;
        bool operator==(const Launch&) const = default;
    };

    PipelineRecorder(GitClient git, std::string worktreesDirectory)
        : git(std::move(git)), worktreesDirectory(std::move(worktreesDirectory)) {}

    GitClient git;
    std::string worktreesDirectory;
    std::optional<std::string> version = "2.0.1";
    // The probe answers only once it is stopped (ten seconds at most), as a slow tool would.
    bool probeAwaitsStop = false;

    // Guards the lists and the counter. A test that reads them while a launch is still running
    // must hold it too.
    std::mutex mutex;
    std::vector<std::string> steps; // every step by name, in order
    std::vector<std::string> branchPrompts;
    std::vector<Start> starts;
    std::vector<Launch> launches;
    // Counts probes ended by a stop request; one that sits out its ten seconds is not counted.
    int probesStopped = 0;

    // Takes the mutex itself, and the mutex is not recursive, so a step has to call this before it
    // locks, as those below do.
    void note(const std::string& step) {
        std::lock_guard lock(mutex);
        steps.push_back(step);
    }

    SessionPipeline pipeline() {
        // Hides the member list of the same name; the steps reach that one through note.
        SessionPipeline steps;
        steps.clearQuarantine = [this](AgentKind agent) {
            note("quarantine " + std::string(rawValue(agent)));
        };
        // The probe adds no entry to the list of steps.
        steps.probeVersion = [this](AgentKind, std::stop_token stop) {
            std::unique_lock lock(mutex);
            if (probeAwaitsStop) {
                std::condition_variable_any stopped;
                // Nobody notifies this condition: only a stop or the ten seconds end the wait. The
                // mutex is free meanwhile, so other steps can still be recorded.
                stopped.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
                if (stop.stop_requested())
                    ++probesStopped;
            }
            return version;
        };
        steps.branchForPrompt = [this](const Repository&, const std::string& prompt) {
            note("branch");
            std::lock_guard lock(mutex);
            branchPrompts.push_back(prompt);
            return std::string("issue_branch");
        };
        steps.createWorktreePath = [this](const Repository& repository, const std::string& branch,
                                          const std::optional<std::string>& base) {
            // Noted before git runs, so the step is on record even when making the worktree fails.
            note("worktree " + branch);
            auto folder = branch;
            // A branch "fix/login" gets the folder "fix-login", which keeps the worktree directly
            // below its repository's folder.
            std::replace(folder.begin(), folder.end(), '/', '-');
            auto path = worktreesDirectory + "/" + repository.name + "/" + folder;
            git.createWorktree(repository, branch, path, base);
            return path;
        };
        steps.createDetachedWorktreePath = [this](const Repository& repository, const std::string& name) {
            note("detached " + name);
            auto path = worktreesDirectory + "/" + repository.name + "/" + name;
            git.addDetachedWorktree(repository, path);
            return path;
        };
        steps.start = [this](const std::string& prompt, AgentKind agent, const AgentLaunchOptions& options,
                             const Repository& repository, const std::string& branch, const std::string& path,
                             const std::optional<std::string>& probed) {
            note("start");
            std::lock_guard lock(mutex);
            starts.push_back({prompt, agent, options, repository, branch, path, probed});
            // The session is only named, from repository, branch and agent; no agent is started.
            return SessionName::make(repository.name, branch, agent);
        };
        steps.launchAgent = [this](const Worktree& worktree, const std::string& prompt, AgentKind agent,
                                   const AgentLaunchOptions& options) {
            note("launch");
            std::lock_guard lock(mutex);
            launches.push_back({worktree, prompt, agent, options});
            // Named from the same three parts as in start, so either step gives the same name for
            // the same session.
            return SessionName::make(worktree.repositoryName, worktree.branch, agent);
        };
        return steps;
    }
};

} // namespace corvanta::testing
