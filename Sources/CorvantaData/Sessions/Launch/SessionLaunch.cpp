/*
 * Turns a prompt into a running agent session. createSession names a branch and makes a worktree,
 * while launchAgent reuses a worktree that exists; both ask the agent's version on a second thread
 * and then go through start. There the prompt file is written, the old session closed, the new one
 * opened and recorded in the metadata store, and the agent awaited. The outside work is done
 * through function members, and a failure leaves as an exception.
 */
#include "CorvantaData/Sessions/Launch/SessionLaunch.h"

#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "CorvantaData/Sessions/Overview/WorktreeItems.h"
#include "CorvantaDomain/Kit/Unicode.h"
#include "CorvantaDomain/Sessions/SessionName.h"

#include <algorithm>
#include <thread>

namespace corvanta {

namespace {

// The version probe, running beside the caller until waited for. Leaving the scope without waiting
// stops the probe and waits for it, so no probe outlives the launch.
class ProbeBeside {
public:
    // The thread writes its answer through `this`, so the object must stay where it was built
    // while the probe runs. The probe and the runner are moved into the closure, which keeps them
    // alive without the caller.
    ProbeBeside(AgentVersionProbe probe, std::shared_ptr<const AgentRunner> runner)
        : thread_([this, probe = std::move(probe), runner = std::move(runner)](std::stop_token stop) {
              answer_ = probe.probeVersion(*runner, stop);
          }) {}

    // Joining first makes the read of answer_ free of a race. Call it once: a second join on the
    // same thread throws.
    std::optional<std::string> answer() {
        thread_.join();
        return answer_;
    }

private:
    // Declared before thread_, so it exists before the thread can write to it and is destroyed
    // only after the thread has been joined.
    std::optional<std::string> answer_;
    std::jthread thread_;
};

// The boundaries are taken to include both ends of the text, so n characters give n + 1 of them.
// With a count of 40, up to 41 boundaries return the whole text; otherwise the cut falls at
// boundaries[40], never inside a character.
std::string firstCharacters(const std::string& text, std::size_t count) {
    auto boundaries = unicode::graphemeBoundaries(text);
    if (boundaries.size() <= count + 1)
        return text;
    return text.substr(0, boundaries[count]);
}

} // namespace

std::string SessionLaunch::fallbackStem(const std::string& prompt) {
    // The limit applies to the prompt before it is slugged, not to the finished stem.
    auto stem = SessionName::slug(firstCharacters(prompt, fallbackStemCharacters));
    std::replace(stem.begin(), stem.end(), '-', '_');
    return stem;
}

std::string SessionLaunch::availableBranchForPrompt(const Repository& repository,
                                                    const std::string& prompt) const {
    // value_or evaluates its argument first, so the fallback stem is computed even when the model
    // gives a name.
    return availableBranch(repository, summariser.branchName(prompt).value_or(fallbackStem(prompt)));
}

std::string SessionLaunch::availableBranch(const Repository& repository, const std::string& stem) const {
    if (!git.branchExists(repository, stem))
        return stem;
    // Each candidate is built from the stem itself, not from the last candidate: with `fix_login`
    // and `fix_login-2` taken, the answer is `fix_login-3`.
    for (long suffix = 2;; ++suffix) {
        auto candidate = stem + "-" + std::to_string(suffix);
        if (!git.branchExists(repository, candidate))
            return candidate;
    }
}

void SessionLaunch::clearQuarantine(AgentKind agent) const {
    if (auto sentence = Quarantine::sentence(quarantine->clear(agent, versions.hostToolFolders)))
        progress(*sentence);
}

std::string SessionLaunch::createSession(const Repository& repository, const std::string& prompt,
                                         AgentKind agent, const AgentLaunchOptions& options,
                                         const std::optional<std::string>& baseBranch) const {
    requireSandbox();
    clearQuarantine(agent);
    // Started before the branch is named, so the two waits overlap. The quarantine is cleared
    // ahead of it because the probe runs the agent's tool.
    ProbeBeside probe(versions, runner(agent));
    progress("Naming the branch from the prompt, and asking the CLI its version beside it");
    auto branch = availableBranchForPrompt(repository, prompt);
    progress("Creating the worktree for `" + branch + "`");
    // A failure here leaves through the probe's destructor, which stops it and waits for it.
    auto path = worktrees.createWorktreePath(repository, branch, baseBranch);
    WorktreeSlot slot{repository, branch, path};
    // answer() blocks here until the probe has ended; none lets start decide whether to ask again.
    return start(prompt, agent, options, slot, probe.answer());
}

void SessionLaunch::requireSandbox() const {
    if (!sandboxProblem)
        return;
    if (auto problem = sandboxProblem())
        throw SessionServiceError(*problem);
}

std::string SessionLaunch::launchAgent(const Worktree& worktree, const std::string& prompt, AgentKind agent,
                                       const AgentLaunchOptions& options) const {
    // start derives the same name from the slot's repository name and branch, so both close the
    // same session.
    auto sessionName = SessionName::make(worktree.repositoryName, worktree.branch, agent);
    clearQuarantine(agent);
    ProbeBeside probe(versions, runner(agent));
    killSession(sessionName);
    WorktreeSlot slot{Repository{worktree.repositoryName, worktree.repositoryPath, std::nullopt},
                      worktree.branch, worktree.path};
    return start(prompt, agent, options, slot, probe.answer());
}

// The members called here without a check, such as writePrompt and newSession, must be set, since
// an empty std::function throws when called. rememberTerminalScheme and isRunning may stay unset.
std::string SessionLaunch::start(const std::string& prompt, AgentKind agent,
                                 const AgentLaunchOptions& options, const WorktreeSlot& slot,
                                 const std::optional<std::string>& probed) const {
    requireSandbox();
    requireSandboxWorkspace(slot.path);
    auto sessionName = SessionName::make(slot.repository.name, slot.branch, agent);
    auto agentRunner = runner(agent);
    auto extraArguments = agentRunner->optionArguments(options.model, options.effort);
    progress("Writing the prompt file");
    auto promptFile = writePrompt(prompt, sessionName);
    auto command = agentRunner->launchCommand(extraArguments, promptFile);
    // Read back from the session name; when it yields no kind, the quarantine step and the late
    // version probe are skipped.
    auto kind = WorktreeItems::agentKind(sessionName);
    if (rememberTerminalScheme)
        rememberTerminalScheme(slot.path);
    progress("Closing any previous session");
    killSession(sessionName);
    if (kind)
        clearQuarantine(*kind);

    // A fresh answer replaces the recorded version. Without one, the CLI is asked again only if
    // nothing is recorded for this session name, so an older record stays as it is.
    if (probed) {
        recordVersion(sessionName, *probed);
    } else if (!store.load().agentVersions.contains(sessionName)) {
        progress("Asking the agent's CLI its version");
        if (kind)
            if (auto version = versions.probeVersion(*runner(*kind)))
                recordVersion(sessionName, *version);
    }

    // Comes before the update because it throws on failure: the store then gains no prompt,
    // arguments or worktree entry for a session that never opened.
    newSession(sessionName, slot.path, command);
    progress("Recording the session `" + sessionName + "`");
    auto recordedAt = now();
    // One update holds all the edits. Prompts and arguments are keyed by session name, the rest by
    // worktree path, so a later launch in the same worktree replaces its session there.
    store.update([&](AppMetadata& record) {
        record.prompts[sessionName] = prompt;
        record.arguments[sessionName] = extraArguments;
        record.seenAt[slot.path] = recordedAt;
        record.sessionsByWorktree[slot.path] = sessionName;
        std::erase(record.intentionallyClosed, slot.path);
    });
    auto outcome = awaitReady(sessionName);
    // Only these two outcomes count against the launch; an undecided wait still returns the
    // session name. With isRunning unset, they fail it at once. The exit code 1 is made up here,
    // not read from a process.
    bool agentGone =
        outcome == SessionReadiness::Outcome::paneGone || outcome == SessionReadiness::Outcome::shellBack;
    // One reading may catch the shell between two programs: the survival watch has the last word.
    if (agentGone && !(isRunning && isRunning(sessionName)))
        throw CommandError(command, ProcessResult{1, "", std::string(exitedAtOnce), false});
    return sessionName;
}

void SessionLaunch::recordVersion(const std::string& sessionName, const std::string& version) const {
    store.update([&](AppMetadata& record) { record.agentVersions[sessionName] = version; });
}

} // namespace corvanta
