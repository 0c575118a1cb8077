/*
 * Gives the autofix tests one consistent picture of pull request 7: the automation record,
 * GitHub's summary, an attempt and the agent's target agree on URL, branch, worktree, session and
 * pane. Tests take these values from the static builders, change what a case needs, and write the
 * record with put. A refresh, or code given context(), then works on the same state file and
 * scripted driver, and stored reads the outcome back from disk.
 */
#pragma once

#include "CorvantaData/Autofix/AutofixContext.h"
#include "TestSupport/ScriptedAutofixDriver.h"
#include "TestSupport/TemporaryDirectory.h"

#include <string>
#include <vector>

namespace corvanta::testing {

// One automation record on a real state file in a private folder, with a scripted driver.
struct AutofixStoreRig {
    static inline const std::string url = "https://github.com/acme/app/pull/7";
    static inline const std::string branch = "fix-login";
    static inline const std::string worktreePath = "/work/acme/app-fix";

    // Must stay ahead of the store: members are built in this order and the store's path comes
    // from the folder. Destruction runs backwards, so the folder outlives the store.
    TemporaryDirectory folder;
    MetadataStore store{folder / "state.json"};
    ScriptedAutofixDriver fake;

    // An automatic record with no source switched on.
    static PullRequestAutomation record() {
        PullRequestAutomation record("/work/acme/app", 7, url);
        record.isAutomatic = true;
        return record;
    }

    // Passing no head gives a summary in which GitHub names no head commit, a case the coordinator
    // has to wait on.
    static PullRequestSummary summary(std::optional<std::string> head = "h1", std::string state = "OPEN") {
        PullRequestSummary summary;
        summary.number = 7;
        summary.url = url;
        summary.headBranch = branch;
        summary.state = std::move(state);
        summary.headCommit = std::move(head);
        return summary;
    }

    // A round on the review feedback, sent to the target's pane at head "h1".
    static AutofixAttempt attempt() {
        AutofixAttempt attempt;
        attempt.id = "8F14E45F-CEEA-467A-9575-01A3BFA8E9C2";
        attempt.sources = {AutofixAttempt::Kind::reviews};
        // Local and remote head are equal, so the round starts from a worktree level with GitHub.
        attempt.head = "h1";
        attempt.remoteHead = "h1";
        attempt.branch = branch;
        attempt.worktreePath = worktreePath;
        // Session name and pane repeat those in target(); change them together, or the attempt no
        // longer belongs to the session found for the branch.
        attempt.sessionName = "corvanta--app--fix-login--claude";
        attempt.paneID = "%3";
        return attempt;
    }

    static AutofixDriver::Target target() {
        AutofixDriver::Target target;
        target.worktree.path = worktreePath;
        target.worktree.branch = branch;
        target.session.name = "corvanta--app--fix-login--claude";
        target.session.paneID = "%3";
        target.allowsUncommitted = true;
        return target;
    }

    static AutofixCheck check(std::string name, std::string status, std::string conclusion,
                              std::string runID = "") {
        return {.name = std::move(name),
                .status = std::move(status),
                .conclusion = std::move(conclusion),
                .runID = std::move(runID),
                .link = ""};
    }

    // Required names and results are given separately, so a test can require a job that has no
    // result yet.
    static AutofixChecks checks(std::set<std::string> required, std::vector<AutofixCheck> results) {
        return AutofixChecks{.required = std::move(required), .results = std::move(results)};
    }

    // A finished review by a bot account on `commit`.
    static ReviewComment botReview(std::string author, std::string commit, std::string nodeID, Date date,
                                   std::string kind = "COMMENTED", std::string body = "Looks fine") {
        ReviewComment comment;
        // The same for each review built here; tests that need several tell them apart by node ID.
        comment.id = 1;
        comment.author = std::move(author);
        comment.body = std::move(body);
        comment.kind = std::move(kind);
        comment.nodeID = std::move(nodeID);
        comment.authorType = "Bot";
        comment.commit = std::move(commit);
        comment.date = date;
        return comment;
    }

    // Files the record under its own URL, while stored looks up the rig's URL, so a record for
    // another pull request is written but not found there.
    void put(const PullRequestAutomation& record) const {
        store.updatePersisting([&](AppMetadata& metadata) {
            metadata.pullRequestAutomation[PullRequestAutomation::key(record.url)] = record;
        });
    }
    // The record as the state file holds it now.
    std::optional<PullRequestAutomation> stored() const {
        auto document = store.loadFromDisk();
        auto found = document.pullRequestAutomation.find(PullRequestAutomation::key(url));
        if (found == document.pullRequestAutomation.end())
            return std::nullopt;
        // Returns a copy, since the loaded document ends with this call; changing it does not
        // touch the file.
        return found->second;
    }
    AutofixContext context() const {
        return AutofixContext{PullRequestAutomation::key(url), store, fake.driver()};
    }
};

} // namespace corvanta::testing
