#pragma once

#include "CorvantaData/Automation/AutofixAttempt.h"
#include "CorvantaData/Automation/AutofixCandidate.h"
#include "CorvantaData/Automation/AutofixResult.h"
#include "CorvantaData/Automation/LocalFeedbackCollection.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Reviews/ReviewComment.h"
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "CorvantaDomain/Sessions/AgentSession.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

// Everything the autofix coordinator needs from git, GitHub, the terminal-session server, the
// local-review store and the prompt files, injected so the loop runs against substitutes. Each
// operation blocks and may be called from any thread; those documented as not failing report
// trouble as none, false or empty. `record` is the automation record as the caller last read it;
// `fresh` asks for current data instead of a cached reading.
struct AutofixDriver {
    // Where a prompt can be delivered.
    struct Target {
        Worktree worktree;
        AgentSession session;
        // A prompt may go to a worktree with uncommitted changes (no round is in flight).
        bool allowsUncommitted = false;

        bool operator==(const Target&) const = default;
    };

    using Record = PullRequestAutomation;

    std::function<std::optional<PullRequestSummary>(const Record&, bool fresh)> summary;
    std::function<std::vector<ReviewThread>(const Record&, bool fresh)> threads;
    // Never fails.
    std::function<std::set<std::string>(const Record&, const std::vector<ReviewThread>&, bool fresh)> writers;
    std::function<std::optional<LocalReview>(const Record&)> localReview;
    // Never fails.
    std::function<std::optional<Target>(const Record&, const PullRequestSummary&)> target;
    // Never fails: none when HEAD cannot be read.
    std::function<std::optional<std::string>(const Target&)> head;
    // Never fails: false when either commit's tree cannot be resolved.
    std::function<bool(const Target&, const std::string& a, const std::string& b)> sameTree;
    std::function<std::string(const Target&)> revision;
    // Never fails.
    std::function<bool(const Target&)> isDirty;
    std::function<std::optional<LocalFeedbackCollection>(const Record&, const Target&, bool wait)> collect;
    std::function<std::vector<ReviewComment>(const Record&, bool fresh)> reviewComments;
    std::function<void(const Record&, ReviewBot)> requestBot;
    // Never fails: none when the agent can take a prompt for `head` now, else what is awaited.
    std::function<std::optional<std::string>(const Target&, const std::string& head)> waitReason;
    std::function<std::string(const Record&, const PullRequestSummary&, const AutofixCandidate&)> prepare;
    // Returning means the prompt reached the pane; a failure is never retried.
    std::function<void(const AutofixAttempt&, const std::string& prompt)> deliver;
    // None while the agent has not answered.
    std::function<std::optional<AutofixResult>(const AutofixAttempt&)> result;
    std::function<std::string(const Target&, const PullRequestSummary&, const std::string& commit)> push;
    std::function<void(const Record&, const std::string& threadID)> resolve;
};

} // namespace corvanta
