#pragma once

#include "AutofixStoreRig.h"

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace corvanta::testing {

// What the driver sees of GitHub, the worktree and the agent during one refresh pass; a test
// changes it between passes.
struct AutofixWorld {
    PullRequestSummary summary = AutofixStoreRig::summary("h1");
    // Whether an agent session runs on the branch.
    bool hasTarget = true;
    std::optional<std::string> head = "h1";
    bool dirty = false;
    std::string revision = "r1";
    std::string paneID = "%3";
    std::optional<AgentActivity> activity = AgentActivity::idle;
    // What the agent's pane waits for; none when it can take a prompt.
    std::optional<std::string> waitReason;
    // Answers for the next readiness checks, one each, before `waitReason`.
    std::deque<std::optional<std::string>> nextWaitReasons;
    // The commit the agent reports for the round in flight; none while it has not answered.
    std::optional<std::string> resultCommit;
    std::set<std::string> addressed;
    std::optional<std::string> pushFailure;
    // The local reviewer's current run.
    std::optional<LocalFeedbackCollection> collection;
};

// The scripted driver, answering from `world` for what a scenario changes between passes; the
// calls are recorded by `fake`.
inline AutofixDriver driverFor(const ScriptedAutofixDriver& fake, AutofixWorld& world) {
    auto driver = fake.driver();
    auto recordSummary = driver.summary;
    driver.summary = [&world, recordSummary](const PullRequestAutomation& record, bool fresh) {
        recordSummary(record, fresh);
        return std::optional<PullRequestSummary>(world.summary);
    };
    auto recordTarget = driver.target;
    driver.target = [&world, recordTarget](const PullRequestAutomation& record,
                                           const PullRequestSummary& summary) {
        recordTarget(record, summary);
        if (!world.hasTarget)
            return std::optional<AutofixDriver::Target>();
        auto target = AutofixStoreRig::target();
        target.session.paneID = world.paneID;
        target.session.activity = world.activity;
        return std::optional<AutofixDriver::Target>(target);
    };
    driver.head = [&world](const AutofixDriver::Target&) { return world.head; };
    driver.isDirty = [&world](const AutofixDriver::Target&) { return world.dirty; };
    driver.revision = [&world](const AutofixDriver::Target&) { return world.revision; };
    driver.waitReason = [&world](const AutofixDriver::Target&, const std::string&) {
        if (world.nextWaitReasons.empty())
            return world.waitReason;
        auto reason = world.nextWaitReasons.front();
        world.nextWaitReasons.pop_front();
        return reason;
    };
    driver.localReview = [&world](const PullRequestAutomation&) -> std::optional<LocalReview> {
        return world.collection ? world.collection->review : std::nullopt;
    };
    driver.collect = [&world](const PullRequestAutomation&, const AutofixDriver::Target&, bool) {
        return world.collection;
    };
    auto recordResult = driver.result;
    driver.result = [&world, recordResult](const AutofixAttempt& attempt) -> std::optional<AutofixResult> {
        recordResult(attempt);
        if (!world.resultCommit)
            return std::nullopt;
        return AutofixResult{attempt.id, attempt.head, *world.resultCommit, world.addressed};
    };
    auto recordPush = driver.push;
    driver.push = [&world, recordPush](const AutofixDriver::Target& target, const PullRequestSummary& summary,
                                       const std::string& commit) {
        recordPush(target, summary, commit);
        if (world.pushFailure)
            throw std::runtime_error(*world.pushFailure);
        return commit;
    };
    return driver;
}

inline void editRecord(const MetadataStore& store,
                       const std::function<void(PullRequestAutomation&)>& change) {
    store.updatePersisting([&](AppMetadata& metadata) {
        change(metadata.pullRequestAutomation.at(PullRequestAutomation::key(AutofixStoreRig::url)));
    });
}

// GitHub's picture of the head with one required job, "build", finished as `conclusion`.
inline PullRequestSummary withBuild(std::string head, std::string conclusion) {
    auto summary = AutofixStoreRig::summary(std::move(head));
    summary.autofixChecks = AutofixStoreRig::checks(
        {"build"}, {AutofixStoreRig::check("build", "COMPLETED", std::move(conclusion), "run:1")});
    return summary;
}

// An automatic loop on CI feedback that pushes on its own, for one GitHub round.
inline PullRequestAutomation ciRecord() {
    auto record = AutofixStoreRig::record();
    record.autofixCI = true;
    record.roundLimit = 1;
    record.pushAutomatically = true;
    return record;
}

} // namespace corvanta::testing
