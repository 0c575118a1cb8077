#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Repositories/Worktree.h"
#include "FeedbackFeature/Control/FeedbackControlOperations.h"
#endif

#include <functional>

class QWidget;

namespace corvanta {

class AppDependencies;
class SessionService;

// The feedback-loop control's operations over the application's session service: the record reads
// and writes, and the one-shot actions (a manual local review, what feedback is ready, copying it).
FeedbackControlOperations reviewFeedbackOperations(const SessionService& service);

// The review screen of a worktree, the utility pane's "Review" layer: made with the composition root's
// git and GitHub clients, session service and local-review store, with its toolbar, automation status
// line and sheets. `openSettings` opens the settings window (the review sheet's settings link).
QWidget* makeReviewLayer(AppDependencies& dependencies, const Worktree& worktree,
                         std::function<void()> openSettings);

} // namespace corvanta
