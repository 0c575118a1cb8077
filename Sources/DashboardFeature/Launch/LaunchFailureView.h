#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/Worktree.h"
#include "DashboardFeature/Launch/LaunchFailure.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvanta {

class DashboardModel;

// One failed launch on its row: why it failed, selectable for copying, and what the user can do about
// it: dismiss a placeholder row (nothing was created) or reopen the form as the launch was started.
class LaunchFailureView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* heading = "The agent did not start";
    static constexpr const char* dismissHelp = "Remove this row; nothing was created";
    static constexpr const char* placeholderRetryHelp =
        "Open the new session form as this launch was started: what was typed, its source and base branch";
    static constexpr const char* worktreeRetryHelp =
        "Put what was typed and its source back in the form below";

    // `retryIsPrimary`: the failure stands in place of its row, and retrying is the expected action.
    LaunchFailureView(Worktree worktree, LaunchFailure failure, DashboardModel* model, bool retryIsPrimary,
                      QWidget* parent = nullptr);

    const Worktree& worktree() const { return worktree_; }
    const LaunchFailure& failure() const { return failure_; }
    bool retryIsPrimary() const { return retryIsPrimary_; }

    // Draws the texts in the interface font the settings choose (the desktop's own sizes without).
    void setFontSettings(const UserDefaults* defaults);

    QLabel* headingLabel() const { return headingLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    // Only on a placeholder row.
    QPushButton* dismissButton() const { return dismissButton_; }
    QPushButton* retryButton() const { return retryButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    void applyFonts();

    Worktree worktree_;
    LaunchFailure failure_;
    QPointer<DashboardModel> model_;
    bool retryIsPrimary_;
    const UserDefaults* defaults_ = nullptr;
    QLabel* iconLabel_ = nullptr;
    QLabel* headingLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
};

} // namespace corvanta
