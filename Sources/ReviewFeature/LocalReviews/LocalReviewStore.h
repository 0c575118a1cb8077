#pragma once

#include "ReviewFeature/LocalReviews/LocalReviewModel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace corvanta {

struct SessionService;

// One local-review model per worktree path for the life of the process, so a running review goes on,
// and its result stays, when the user leaves the review screen or switches worktrees. Main thread only.
class LocalReviewStore {
public:
    using MakeModel = std::function<std::unique_ptr<LocalReviewModel>(const std::string& worktreePath)>;

    explicit LocalReviewStore(const SessionService& service);
    explicit LocalReviewStore(MakeModel makeModel) : makeModel(std::move(makeModel)) {}

    // The worktree's model, made on first use; never removed.
    LocalReviewModel& model(const std::string& worktreePath);

    MakeModel makeModel;
    std::map<std::string, std::unique_ptr<LocalReviewModel>> models;
};

} // namespace corvanta
