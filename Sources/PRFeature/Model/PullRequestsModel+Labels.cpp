#include "PRFeature/Model/PullRequestsModel.h"

namespace corvanta {

QCoro::Task<> PullRequestsModel::loadAvailableLabels() {
    auto self = shared_from_this();
    if (!self->availableLabels_.empty())
        co_return;
    auto reading = self->operations_.fetchLabels();
    auto labels = co_await reading;
    self->setAvailableLabels(std::move(labels));
}

} // namespace corvanta
