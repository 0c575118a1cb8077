#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#endif

#include <QString>
#include <QWidget>
#include <optional>
#include <string>

namespace corvanta {

class LineLimitedLabel;
class ObservableDefaults;

// One line saying what the feedback loop of a pull request, or of a worktree without one, is doing
// while it runs; nothing, taking no space, otherwise. It keeps no copy of the record: it reads the
// stored one when made and again after every change of "pullRequestCacheGeneration".
class FeedbackStatusView : public QWidget {
    Q_OBJECT
public:
    FeedbackStatusView(SessionService service, std::string repositoryPath,
                       std::optional<std::string> worktreePath, std::optional<PullRequestSummary> summary,
                       ObservableDefaults& defaults, QWidget* parent = nullptr);

    // The line for the record: the loop status, and what it is doing when that says more; none while
    // the loop does not run.
    static std::optional<QString> line(const PullRequestAutomation& record);

    // Reads the stored record anew and shows what it says now.
    void refresh();
    // The full line as shown now; empty while the view shows nothing.
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    SessionService service_;
    std::string repositoryPath_;
    std::optional<std::string> worktreePath_;
    std::optional<PullRequestSummary> summary_;
    ObservableDefaults& defaults_;
    LineLimitedLabel* label_;
};

} // namespace corvanta
