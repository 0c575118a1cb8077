#pragma once

// The composer over a real tab: a linked worktree whose repository has a bare origin, the services
// behind the model, and a question asker that records what it was asked and answers as told, so no
// modal dialog ever opens.

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "PRFeature/Views/PullRequestCreateForm.h"
#include "PRFeatureTests/Model/PullRequestsPushSupport.h"

#include <QCoroFuture>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

using Questions = std::vector<std::pair<std::string, std::string>>;

struct ComposerRig : BranchActionRig {
    Questions questions;
    bool answer = false;

    PullRequestCreateForm::Environment formEnvironment() {
        PullRequestCreateForm::Environment environment;
        environment.defaults = defaults.get();
        environment.confirm = [this](const QString& title, const QString& text) {
            questions.emplace_back(title.toStdString(), text.toStdString());
            return answer;
        };
        return environment;
    }

    // Commits one new file on the worktree's branch with the message, oldest first.
    void commitMessage(const std::string& message) {
        clock += 60;
        sandbox.commitFile(worktree, "change-" + std::to_string(++files) + ".txt", "x\n", message, clock);
    }

    // Selects pull request #7 of the listed branch, with the body, and starts editing it.
    PullRequestSummary beginEditing(PullRequestsModel& model, const std::string& body) {
        auto summary = openPullRequest(7, "feature", "main");
        summary.title = "Teach the parser about tabs";
        summary.body = body;
        model.setSummaries({summary});
        model.setSelected(summary);
        model.beginEditing();
        return summary;
    }

    // The commit read waits for the gate, so a generation or reset stays running until then.
    static void holdCommitMessages(PullRequestsModel& model, const PromiseGate& gate) {
        model.modifyOperations([future = gate.future](PullRequestsOperations& operations) {
            operations.fetchCommitMessages =
                [future, bound = operations.fetchCommitMessages](
                    Worktree worktree,
                    std::optional<std::string> range) -> QCoro::Task<std::vector<std::string>> {
                auto waiting = future;
                co_await waiting;
                auto reading = bound(std::move(worktree), std::move(range));
                co_return co_await reading;
            };
        });
    }

    // Starts a push of the listed branch that waits for the gate before it reaches origin.
    static QCoro::Task<bool> holdPush(PullRequestsModel& model, const PromiseGate& gate) {
        model.modifyOperations([future = gate.future](PullRequestsOperations& operations) {
            operations.performPush =
                [future, bound = operations.performPush](Worktree worktree) -> QCoro::Task<PushDestination> {
                auto waiting = future;
                co_await waiting;
                auto pushing = bound(std::move(worktree));
                co_return co_await pushing;
            };
        });
        return model.push();
    }
};

} // namespace corvanta::testing
