#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Repositories/Worktree.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#include "FeedbackFeature/Control/FeedbackControlOperations.h"
#include "ReviewFeature/Review/ReviewLoad.h"
#endif

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLabel;

namespace corvanta {

class DiffStatText;
class FeedbackControl;
class LocalReviewModel;
class ObservableDefaults;
class RefreshButton;
class ReviewIconButton;
class ReviewModel;

// The review screen's toolbar row: the four scope buttons, the two display toggles, the file and line
// counts, the refresh button and the worktree's feedback-loop control. It draws from the screen's two
// models and follows their changes; the screen's own view state (collapse choices, the local-review
// sheet) it changes through the actions it is given. While the worktree's local review runs or a fix
// prompt is prepared, the button groups and the refresh button are disabled.
class ReviewToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* fileCountHelp = "How many files the diff touches";
    static constexpr const char* lineCountHelp = "Lines added and deleted across the diff";
    static constexpr const char* refreshHelp = "Reload the diff from git";
    static constexpr const char* readOnlyLoopReason = "Select the checked-out branch to start a loop.";

    // The screen's view state the toolbar changes.
    struct Actions {
        std::function<void()> clearCollapseOverrides; // the user's per-file collapse choices
        std::function<void()> toggleCollapsedAll;     // inverts `collapsedAll`, empties the choices
        std::function<void()> showLocalReview;        // opens the local-review sheet
        std::function<void()> openSettings;           // the loop popover's link to the reviewer's settings
        std::function<void(const QUrl&)> openLink;    // a link clicked in one of the loop's findings
    };

    // `feedback` makes the feedback control; without it the toolbar has none.
    ReviewToolbar(ObservableDefaults& defaults, std::optional<FeedbackControlOperations> feedback,
                  Actions actions, QWidget* parent = nullptr);
    ~ReviewToolbar() override;

    // Shows the worktree's models; a new worktree path makes a fresh feedback control.
    void bind(const Worktree& worktree, ReviewModel* model, LocalReviewModel* localReview);
    void setCollapsedAll(bool collapsedAll);

    // "1 file", otherwise the count and " files".
    static QString fileCountText(std::size_t count);
    // A local review runs or a fix prompt is being prepared.
    static bool isBusy(const LocalReviewModel* localReview);

    // --- Actions of the controls ---
    void pressScope(ReviewScope scope);
    void pressCollapse();
    void pressWhitespace();
    // The feedback control's review request: takes the chosen reviewer, then opens the sheet.
    void requestReview(AgentKind agent);

    // --- Parts, for whoever checks them ---
    static constexpr std::array<ReviewScope, 4> scopes = {ReviewScope::uncommitted, ReviewScope::lastCommit,
                                                          ReviewScope::upstream, ReviewScope::branch};
    ReviewIconButton* scopeButton(ReviewScope scope) const;
    ReviewIconButton* collapseToggle() const { return collapse_; }
    ReviewIconButton* whitespaceToggle() const { return whitespace_; }
    QWidget* scopeGroup() const { return scopeGroup_; }
    QWidget* displayGroup() const { return displayGroup_; }
    QWidget* refreshHost() const { return refreshHost_; }
    RefreshButton* refreshButton() const { return refresh_; }
    QLabel* fileCount() const { return fileCount_; }
    DiffStatText* lineCounts() const { return lineCounts_; }
    FeedbackControl* feedbackControl() const { return feedback_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* capsuleGroup(const char* name);
    void refresh();
    void refreshFeedback();
    void applyStyle();

    ObservableDefaults& defaults_;
    std::optional<FeedbackControlOperations> feedbackOperations_;
    Actions actions_;
    Worktree worktree_;
    QPointer<ReviewModel> model_;
    QPointer<LocalReviewModel> localReview_;
    QMetaObject::Connection modelChanges_;
    QMetaObject::Connection localReviewChanges_;
    bool collapsedAll_ = false;

    QWidget* scopeGroup_ = nullptr;
    std::array<ReviewIconButton*, 4> scopeButtons_{};
    QWidget* displayGroup_ = nullptr;
    ReviewIconButton* collapse_ = nullptr;
    ReviewIconButton* whitespace_ = nullptr;
    QLabel* fileCount_ = nullptr;
    DiffStatText* lineCounts_ = nullptr;
    QWidget* refreshHost_ = nullptr;
    RefreshButton* refresh_ = nullptr;
    QWidget* feedbackHost_ = nullptr;
    FeedbackControl* feedback_ = nullptr;
};

} // namespace corvanta
