#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the domain headers' concepts
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#endif
#include "CorvantaUI/Controls/PopoverContent.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvanta {

class ChromelessButton;
class DashboardModel;
class UserDefaults;

// Checks out another local branch in one row's worktree: lists the repository's local branches that
// no worktree holds, and switches to the one clicked. `onDone` is called once the switch has finished,
// whatever its outcome, also when the popover has gone meanwhile.
class BranchSwitchPopover : public PopoverContent {
    Q_OBJECT
public:
    static constexpr int width = 420;

    BranchSwitchPopover(WorktreeItem item, DashboardModel& model, std::function<void()> onDone,
                        const UserDefaults& defaults, QWidget* parent = nullptr);

    // Absent until the listing has answered.
    const std::optional<std::vector<std::string>>& branches() const { return branches_; }
    bool isSwitching() const { return isSwitching_; }
    // The row of a branch, when listed.
    ChromelessButton* branchRow(const std::string& branch) const;
    QWidget* branchList() const { return list_; }
    QLabel* statusLabel() const { return status_; }

signals:
    // The listing answered and its rows are shown.
    void listed();

private:
    void showBranches(std::vector<std::string> branches);
    void switchTo(const std::string& branch);

    WorktreeItem item_;
    DashboardModel& model_;
    std::function<void()> onDone_;
    const UserDefaults& defaults_;
    std::optional<std::vector<std::string>> branches_;
    bool isSwitching_ = false;
    QVBoxLayout* column_;
    QWidget* waiting_;
    QLabel* status_;
    QWidget* list_ = nullptr;
};

} // namespace corvanta
