#include "CorvantaData/Agents/FoundationModelClient.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

namespace {

constexpr const char* noCommitsMessage = "No commits beyond origin/HEAD to describe.";

} // namespace

QCoro::Task<bool> PullRequestsModel::generateDescription(bool replacing) {
    auto self = shared_from_this();
    auto worktree = self->worktree(self->currentBranch_);
    if (!worktree)
        co_return false;
    auto& log = self->environment_.log();

    std::vector<std::string> messages;
    try {
        auto reading = self->operations_.fetchCommitMessages(*worktree, self->listedRange());
        messages = co_await reading;
    } catch (...) {
        // The binding answers an empty list when git fails; a replaced operation that throws counts the same.
    }
    if (messages.empty()) {
        log.report(noCommitsMessage, self->repository_.name, self->listedBranch());
        co_return false;
    }

    Description made;
    if (messages.size() == 1) {
        made = description(messages.front());
    } else {
        auto branch = self->listedBranch().value_or(worktree->branch);
        std::optional<Description> answer;
        try {
            auto asking = self->operations_.generateDescription(messages, branch);
            answer = co_await asking;
        } catch (...) {
            // A failed model is an unavailable one.
        }
        if (!answer) {
            log.report(FoundationModelClient::unavailableMessage, self->repository_.name,
                       self->listedBranch());
            co_return false;
        }
        made = std::move(*answer);
    }
    // Judged on the fields as they are now: text typed while the commits were read counts.
    self->apply(made, replacing);

    auto template_ = std::string(characters::trimmingSpacesAndNewlines(self->prTemplate_));
    if (template_.empty())
        co_return true;
    std::optional<std::string> filled;
    try {
        auto filling = self->operations_.fillTemplate(messages, template_);
        filled = co_await filling;
    } catch (...) {
        // The template part stays as it was.
    }
    if (filled)
        self->setPrTemplate(std::move(*filled));
    co_return true;
}

} // namespace corvanta
