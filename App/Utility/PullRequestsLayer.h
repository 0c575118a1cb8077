#pragma once

#include "Utility/UtilityLayerFactories.h"

#include <functional>

class QWidget;

namespace corvanta {

class AppDependencies;

// The pull-request tab of a worktree, the utility pane's "PRs" layer: made with the composition root's
// GitHub client, session service, state store and draft writer, the application's error log, service
// status, link opener and settings. `openSettings` opens the settings window (the feedback popover's
// settings link).
QWidget* makePullRequestsLayer(AppDependencies& dependencies, const PullRequestsTarget& target,
                               std::function<void()> openSettings);

// Hands a kept layer the worktree's new facts (its branch, the rows of its group); a layer of another
// kind is left alone.
void updatePullRequestsLayer(AppDependencies& dependencies, QWidget* layer, const PullRequestsTarget& target);

} // namespace corvanta
