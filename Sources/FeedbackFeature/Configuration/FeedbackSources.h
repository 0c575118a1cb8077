#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaData/Automation/FeedbackAvailability.h"
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#endif

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;

namespace corvanta {

class FeedbackControl;
class FeedbackSourceGroup;
class LineLimitedLabel;
class LocalReviewConfigurationView;
class ObservableDefaults;

// The top of the feedback popover's configuration: which feedback the loop gathers (a local AI review,
// required CI, automated reviews, private reviewers), a short status of what is ready beside each,
// the round limits per stage, the local reviewer and the review bot asked after a push. It keeps no
// state: every drawing reads the control's stored record, and every choice is written through the
// control's `update`, so a failed write snaps back on the next drawing.
class FeedbackSources : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumGroupWidth = 260;
    static constexpr int spacing = 8;
    static constexpr const char* roundsHelp = "Maximum fix rounds in this stage when you choose Start loop";

    // In local-only mode the local group alone; otherwise the local and the GitHub group, side by side
    // when both fit at their minimum width, else one above the other. `openSettings` opens the settings
    // window for the local reviewer's model and effort.
    FeedbackSources(FeedbackControl& control, ObservableDefaults& defaults,
                    std::function<void()> openSettings, QWidget* parent = nullptr);

    // The status beside the local AI source.
    static std::string localStatus(const PullRequestAutomation& record,
                                   const std::optional<FeedbackAvailability>& available,
                                   const std::optional<LocalReview>& review, bool reviewing);
    // The status beside a GitHub source of kind `kind` (`checks`, `githubReview` or `reviews`).
    static std::string remoteStatus(const PullRequestAutomation& record, AutofixAttempt::Kind kind,
                                    bool selected, const std::optional<FeedbackAvailability>& available);
    // "1 round", "2 rounds", …
    static QString roundTitle(int rounds);

    // Whether the two groups stand side by side now.
    bool isSideBySide() const;
    FeedbackSourceGroup* localGroup() const { return localGroup_; }
    // None in local-only mode.
    FeedbackSourceGroup* githubGroup() const { return githubGroup_; }
    // A source's toggle and status by its title ("Local AI", "Required CI", …); none for an unknown title.
    QCheckBox* toggle(const QString& title) const;
    LineLimitedLabel* status(const QString& title) const;
    // The pickers by their accessible titles: "Local rounds", "GitHub rounds", "Local reviewer",
    // "Requested reviewer".
    QComboBox* picker(const QString& title) const;
    LocalReviewConfigurationView* reviewConfiguration() const { return configuration_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct SourceRow {
        QWidget* row = nullptr;
        QCheckBox* toggle = nullptr;
        LineLimitedLabel* status = nullptr;
    };

    void buildLocalGroup();
    void buildGitHubGroup();
    QWidget* sourceRow(QWidget* parent, const QString& title,
                       std::function<void(PullRequestAutomation&, bool)> set);
    QComboBox* rounds(QWidget* parent, const QString& title,
                      std::function<void(PullRequestAutomation&, std::int64_t)> set);
    QComboBox* reviewerPicker(QWidget* parent, const QString& title);
    void redraw();
    void showConfiguration(AgentKind reviewer, bool enabled);
    void applyStyle();

    FeedbackControl& control_;
    ObservableDefaults& defaults_;
    std::function<void()> openSettings_;
    bool localOnly_;
    FeedbackSourceGroup* localGroup_ = nullptr;
    FeedbackSourceGroup* githubGroup_ = nullptr;
    QWidget* localContent_ = nullptr;
    LocalReviewConfigurationView* configuration_ = nullptr;
    std::map<QString, SourceRow> rows_;
    std::map<QString, QComboBox*> pickers_;
    std::vector<QWidget*> titles_; // the group titles, for the font
};

} // namespace corvanta
