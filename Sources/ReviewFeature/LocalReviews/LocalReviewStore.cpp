/*
 * Builds a worktree's model on the first request and hands back the same one afterwards; the
 * factory keeps its own copy of the service, not the caller's reference.
 */
#include "ReviewFeature/LocalReviews/LocalReviewStore.h"

#include "CorvantaData/Sessions/SessionService.h"

namespace corvanta {

LocalReviewStore::LocalReviewStore(const SessionService& service)
    : makeModel([service](const std::string& worktreePath) {
          return std::make_unique<LocalReviewModel>(service, worktreePath);
      }) {}

LocalReviewModel& LocalReviewStore::model(const std::string& worktreePath) {
    auto& slot = models[worktreePath];
    if (!slot)
        slot = makeModel(worktreePath);
    return *slot;
}

} // namespace corvanta
