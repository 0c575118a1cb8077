/*
 * Builds a worktree's review screen from the application's shared services, then sets the layout
 * around it. The screen and its layout use the same file opener, whose holder becomes the screen's
 * child and so lives as long as the screen. The other collaborators are reached through the
 * dependencies, which must outlive the screen.
 */
#include "Utility/ReviewLayer.h"

#include "CorvantaData/Feedback/FeedbackActions.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Foundation/DesktopActions.h"
#include "ReviewFeature/Review/ReviewScreenLayout.h"
#include "ReviewFeature/Review/ReviewView.h"
#include "Shell/AppDependencies.h"
#include "Utility/FileOpenerHolder.h"

#include <QObject>
#include <QWidget>

namespace corvanta {

FeedbackControlOperations reviewFeedbackOperations(const SessionService& service) {
    return FeedbackControlOperations::of(service, service.feedbackActions());
}

QWidget* makeReviewLayer(AppDependencies& dependencies, const Worktree& worktree,
                         std::function<void()> openSettings) {
    auto* holder = new FileOpenerHolder(*dependencies.defaults);
    // Filled by position, so the order must match the struct's fields; the empty last one is the
    // link handler, set just below.
    ReviewView::Collaborators collaborators{dependencies.git,
                                            dependencies.github,
                                            dependencies.service,
                                            dependencies.localReviews.get(),
                                            dependencies.observableDefaults.get(),
                                            &dependencies.errorLog,
                                            &dependencies.serviceStatus,
                                            &holder->opener,
                                            {}};
    // The handlers outlive this call, so they capture a copy of this pointer and not a reference
    // to a local.
    auto* linkOpener = &dependencies.linkOpener;
    collaborators.openLink = [linkOpener](const QUrl& url) { linkOpener->handle(url); };
    auto* screen = new ReviewView(worktree, std::move(collaborators));
    holder->setParent(screen);

    ReviewScreenLayout::Environment environment;
    environment.defaults = dependencies.observableDefaults.get();
    environment.feedback = reviewFeedbackOperations(dependencies.service);
    environment.opener = &holder->opener;
    environment.openSettings = std::move(openSettings);
    environment.openLink = [linkOpener](const QUrl& url) { linkOpener->handle(url); };
    // Comes last because it needs the finished screen and the opener that the screen now owns
    // through the holder.
    new ReviewScreenLayout(*screen, std::move(environment));
    return screen;
}

} // namespace corvanta
