#include "PRFeature/Views/PullRequestCreateForm.h"

namespace corvanta {

PullRequestCreateForm::PullRequestCreateForm(std::shared_ptr<PullRequestsModel> model,
                                             std::optional<PullRequestSummary> editing,
                                             Environment environment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), editing_(std::move(editing)),
      environment_(std::move(environment)) {}

} // namespace corvanta
