// Whether a target is ready for an autofix step, over a real repository and its worktree and
// listed panes: one row per reason, and rows where two hold at once and the order decides.

#include "CorvantaData/Feedback/AutofixWaitReasons.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace corvanta {
namespace {

// Runs AutofixWaitReasons::automationWaitReason against a real git repository with a second
// worktree on branch feature, and compares its answer with the literal texts held here. A table
// drives most of the checks: a row prepares the worktree, supplies the pane listing and names the
// expected text, where no text means the step may go ahead. Each row gets its own rig, so what one
// row does to the worktree cannot reach the next. Two further tests cover a git configuration that
// is refused and a worktree folder that does not exist.
const std::string checkOut = "Check out feature before autofixing";
const std::string commitChanged = "Waiting: the local commit changed or could not be read";
const std::string notClean = "Waiting for a clean worktree before accepting the fix";
const std::string notFound = "Waiting: the agent session could not be found";
const std::string notRunning = "Waiting: the original agent session is no longer running";
const std::string blocked = "Waiting for you to answer the agent";
const std::string unknown = "Waiting for the agent's activity to be known";
const std::string busy = "Your agent is working on something else. Autofix will wait until it finishes.";

// An empty activity stands for an agent whose activity is not known, which is a different case
// from idle.
QuoltPane pane(std::string session, std::string id, std::optional<AgentActivity> activity,
               bool finished = false) {
    QuoltPane pane;
    pane.sessionName = std::move(session);
    pane.paneID = std::move(id);
    pane.activity = activity;
    pane.isFinished = finished;
    return pane;
}

// The member order matters: repository and worktree are initialized from sandbox, so sandbox has
// to be declared before them.
struct WorktreeRig {
    testing::GitSandbox sandbox;
    Repository repository = sandbox.makeRepository("tool");
    std::string worktree = sandbox / "feature-tree";
    // The commit the feature worktree starts on. It is read once, after the worktree exists, and
    // does not follow later changes, so a row can pass it as the head the caller expects.
    std::string head;

    WorktreeRig() {
        sandbox.git(repository.path, {"worktree", "add", "-q", "-b", "feature", worktree});
        head = sandbox.head(worktree);
    }

    // The session name and pane id %3 are the pair that a listed pane has to carry to count as
    // this target's agent. The rows vary the listing around these two fixed values.
    AutofixDriver::Target target(bool allowsUncommitted) const {
        AgentSession session;
        session.name = "corvanta--tool--feature--claude";
        session.agent = AgentKind::claudeCode;
        session.paneID = "%3";
        return AutofixDriver::Target{Worktree{"tool", repository.path, "feature", worktree}, session,
                                     allowsUncommitted};
    }
};

TEST(AutofixWaitReasonsTests, TheFirstReasonInOrderAnswers) {
    const std::string name = "corvanta--tool--feature--claude";
    using Panes = std::optional<std::vector<QuoltPane>>; // none: the listing fails
    struct Case {
        std::string name;
        std::function<void(WorktreeRig&)> prepare;
        bool allowsUncommitted;
        bool paneless;  // the session has no pane id
        bool otherHead; // the caller expects another head
        Panes panes;
        std::optional<std::string> reason;
    };
    auto dirty = [](WorktreeRig& rig) { testing::writeFile(rig.worktree + "/README", "changed\n"); };
    // The new branch starts at the same commit, so the head still matches the expected one and
    // only the branch name can be the reason.
    auto otherBranch = [](WorktreeRig& rig) {
        rig.sandbox.git(rig.worktree, {"checkout", "-q", "-b", "other"});
    };
    // Detaching also keeps the commit, which leaves a worktree with the right head but no branch
    // name at all.
    auto detached = [](WorktreeRig& rig) { rig.sandbox.git(rig.worktree, {"checkout", "-q", "--detach"}); };
    auto nothing = [](WorktreeRig&) {};
    // The listing that gives no reason to wait: right session, right pane id, still running and
    // idle. Rows about git use it so that the pane cannot be what answers.
    auto idle = Panes{{pane(name, "%3", AgentActivity::idle)}};
    const std::vector<Case> cases{
        // 1: the branch, before everything else.
        {"another branch", otherBranch, false, false, false, idle, checkOut},
        {"another branch, dirty and busy",
         [&](WorktreeRig& rig) {
             // Three reasons hold in this row: the wrong branch, uncommitted work and a working
             // agent. Only the branch text may come back.
             otherBranch(rig);
             dirty(rig);
         },
         false, false, false, Panes{{pane(name, "%3", AgentActivity::working)}}, checkOut},
        {"a detached head", detached, false, false, false, idle, checkOut},
        // 2: the head.
        {"another head expected", nothing, false, false, true, idle, commitChanged},
        {"another head expected and dirty", dirty, false, false, true, idle, commitChanged},
        // 3: uncommitted work, only while a round is out.
        {"dirty during a round", dirty, false, false, false, idle, notClean},
        {"dirty while no round is out", dirty, true, false, false, idle, std::nullopt},
        {"dirty and the listing fails", dirty, false, false, false, std::nullopt, notClean},
        {"an untracked file during a round",
         [](WorktreeRig& rig) { testing::writeFile(rig.worktree + "/new.txt", "x\n"); }, false, false, false,
         idle, notClean},
        // 4: the pane.
        {"the listing fails", nothing, false, false, false, std::nullopt, notFound},
        {"no pane id", nothing, false, true, false, idle, notFound},
        {"no such pane", nothing, false, false, false, Panes{{pane(name, "%4", AgentActivity::idle)}},
         notFound},
        // 5: the session.
        {"the pane went to another session", nothing, false, false, false,
         Panes{{pane("corvanta--tool--other--claude", "%3", AgentActivity::idle)}}, notRunning},
        {"the first pane of that id decides", nothing, false, false, false,
         Panes{{pane("someone-else", "%3", AgentActivity::idle), pane(name, "%3", AgentActivity::idle)}},
         notRunning},
        {"the agent ended", nothing, false, false, false,
         Panes{{pane(name, "%3", AgentActivity::idle, true)}}, notRunning},
        {"ended while blocked", nothing, false, false, false,
         Panes{{pane(name, "%3", AgentActivity::blocked, true)}}, notRunning},
        // 6 to 9: the agent's activity.
        {"blocked", nothing, false, false, false, Panes{{pane(name, "%3", AgentActivity::blocked)}}, blocked},
        {"activity unknown", nothing, false, false, false, Panes{{pane(name, "%3", std::nullopt)}}, unknown},
        {"working", nothing, false, false, false, Panes{{pane(name, "%3", AgentActivity::working)}}, busy},
        {"idle", nothing, false, false, false, idle, std::nullopt},
        {"done", nothing, false, false, false, Panes{{pane(name, "%3", AgentActivity::done)}}, std::nullopt},
    };
    for (const auto& c : cases) {
        WorktreeRig rig;
        c.prepare(rig);
        AutofixWaitReasons reasons{
            GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }), [panes = c.panes] {
                // A failing listing is played by throwing. The rows without panes expect the text
                // for a session not found, so the exception has to be turned into a reason and not
                // escape.
                if (!panes)
                    throw std::runtime_error("no server");
                return *panes;
            }};
        auto target = rig.target(c.allowsUncommitted);
        if (c.paneless)
            target.session.paneID.reset();
        // Forty letters have the length of a full commit id but are not this worktree's head.
        auto head = c.otherHead ? std::string(40, 'a') : rig.head;
        EXPECT_EQ(reasons.automationWaitReason(target, head), c.reason) << c.name;
    }
}

// The setting is written in the main repository, yet the target is the linked worktree: git shares
// the repository's configuration with its worktrees, so the refusal reaches the worktree as well.
TEST(AutofixWaitReasonsTests, ARefusedConfigurationIsTheReasonGiven) {
    WorktreeRig rig;
    // An agent plants a program in the repository's configuration: every git there is refused,
    // which the branch and head checks would otherwise read as another branch.
    rig.sandbox.git(rig.repository.path, {"config", "core.fsmonitor", rig.sandbox / "planted"});
    AutofixWaitReasons reasons{GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
                               [] { return std::vector<QuoltPane>{}; }};

    // Branch and head are right and the listing is empty, so without the refusal the answer would
    // be that the session was not found.
    auto reason = reasons.automationWaitReason(rig.target(false), rig.head);

    ASSERT_TRUE(reason);
    // Only the start is compared. It must name the worktree and the setting; what follows the last
    // "in" is left open.
    EXPECT_TRUE(reason->starts_with("Refused to run git in " + rig.worktree + ": \"core.fsmonitor\" in "))
        << *reason;
}

TEST(AutofixWaitReasonsTests, AnUnreadableWorktreeWaitsWithoutAnError) {
    WorktreeRig rig;
    auto target = rig.target(false);
    // Only the path changes, to a folder that was never created. The branch cannot be read there,
    // and that counts as not being on feature: the caller gets the check-out text and no
    // exception.
    target.worktree.path = rig.sandbox / "gone";
    AutofixWaitReasons reasons{GitClient(std::make_shared<FoundationProcessRunner>(), [] { return true; }),
                               [] { return std::vector<QuoltPane>{}; }};
    EXPECT_EQ(reasons.automationWaitReason(target, rig.head), checkOut);
}

} // namespace
} // namespace corvanta
