#include "Utility/ReviewLayer.h"

#include "CorvantaData/Feedback/FeedbackActions.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "ReviewFeature/Review/ReviewScreenLayout.h"
#include "ReviewFeature/Review/ReviewView.h"
#include "Shell/AppDependencies.h"
#include "TerminalUI/Foundation/DesktopActions.h"
#include "TerminalUI/Foundation/FileOpener.h"

#include <QObject>
#include <QWidget>

namespace corvanta {

namespace {

// Keeps the screen's file opener for as long as the screen lives.
class OpenerHolder : public QObject {
public:
    explicit OpenerHolder(UserDefaults& defaults) : opener(defaults, DesktopActions::system()) {}
    FileOpener opener;
};

// What the feedback actions read of a record, from the session service's automation reads.
AutofixDriver feedbackReads(const SessionService& service) {
    AutofixDriver driver;
    driver.summary = [service](const PullRequestAutomation& record, bool fresh) {
        return service.automationSummary(record, fresh);
    };
    driver.threads = [service](const PullRequestAutomation& record, bool fresh) {
        return service.automationThreads(record, fresh);
    };
    driver.writers = [service](const PullRequestAutomation& record, const std::vector<ReviewThread>& threads,
                               bool fresh) { return service.automationWriters(record, threads, fresh); };
    driver.reviewComments = [service](const PullRequestAutomation& record, bool fresh) {
        return service.automationReviewComments(record, fresh);
    };
    driver.localReview = [service](const PullRequestAutomation& record) -> std::optional<LocalReview> {
        const auto path =
            record.feedbackWorktreePath ? record.feedbackWorktreePath : record.localWorktreePath;
        if (!path)
            return std::nullopt;
        return service.localReview(*path);
    };
    return driver;
}

} // namespace

FeedbackControlOperations reviewFeedbackOperations(const SessionService& service) {
    FeedbackActions actions{service.feedbackRecords(), service.git, service.github, {}, {}, {}};
    actions.summary = [service](const PullRequestAutomation& record, bool fresh) {
        return service.automationSummary(record, fresh);
    };
    actions.driver = [service] { return feedbackReads(service); };
    actions.collect = [service](const PullRequestAutomation& record, const Worktree& worktree) {
        return service.collectLocalFeedback(record, worktree, true);
    };
    return FeedbackControlOperations::of(service, actions);
}

QWidget* makeReviewLayer(AppDependencies& dependencies, const Worktree& worktree,
                         std::function<void()> openSettings) {
    auto* holder = new OpenerHolder(*dependencies.defaults);
    ReviewView::Collaborators collaborators{dependencies.git,
                                            dependencies.github,
                                            dependencies.service,
                                            dependencies.localReviews.get(),
                                            dependencies.observableDefaults.get(),
                                            &dependencies.errorLog,
                                            &dependencies.serviceStatus,
                                            &holder->opener,
                                            {}};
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
    new ReviewScreenLayout(*screen, std::move(environment));
    return screen;
}

} // namespace corvanta
