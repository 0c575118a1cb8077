/*
 * Loads the repository's label list on demand and switches a single label of the selected pull
 * request on or off. The switch is shown at once through setSelectedLabels and then sent through
 * operations_; if that call throws, the earlier list is put back and the failure reported. Both
 * coroutines begin by taking a shared pointer to the model, which keeps it alive while they are
 * suspended.
 */
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "PRFeature/Model/PullRequestsModel.h"

#include <algorithm>

namespace corvanta {

QCoro::Task<> PullRequestsModel::loadAvailableLabels() {
    auto self = shared_from_this();
    // A filled list is never fetched again, while an empty answer leaves the next call free to ask
    // once more.
    if (!self->availableLabels_.empty())
        co_return;
    auto reading = self->operations_.fetchLabels();
    auto labels = co_await reading;
    self->setAvailableLabels(std::move(labels));
}

} // namespace corvanta

namespace corvanta {

QCoro::Task<bool> PullRequestsModel::toggleLabel(std::string label) {
    auto self = shared_from_this();
    if (!self->selected_)
        co_return false;
    // Copied before the suspension, so the request and its report name the same pull request even
    // if the selection changes meanwhile.
    const auto number = self->selected_->number;
    const auto before = self->selectedLabels_;
    const bool wasSet = std::find(before.begin(), before.end(), label) != before.end();
    auto shown = before;
    if (wasSet)
        std::erase(shown, label);
    else
        shown.push_back(label);
    self->setSelectedLabels(std::move(shown));

    std::exception_ptr failure;
    try {
        auto changing = wasSet ? self->operations_.performLabelChange(number, {}, {label})
                               : self->operations_.performLabelChange(number, {label}, {});
        co_await changing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    // Restores what this toggle saw at its start, even over a later toggle that succeeded meanwhile.
    self->setSelectedLabels(before);
    self->environment_.log().report("Changing labels on #" + std::to_string(number) +
                                        " failed: " + errorDescription(failure),
                                    self->repository_.name, self->listedBranch());
    co_return false;
}

} // namespace corvanta
