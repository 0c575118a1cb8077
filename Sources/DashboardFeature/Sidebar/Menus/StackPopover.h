#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Repositories/BranchStack.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvanta {

class BusyButton;
class DashboardModel;
class PopoverContent;

// The popover of one worktree row that shows the row's branch stack: the base and the stacked
// branches bottom to top, the branches the user left out (each can be counted in again), and a field
// that cuts a new branch on top in the same worktree. It holds only view state; the stack, the
// exclusions and the new branch all go through the dashboard model.
class StackPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 460;

    // Starts loading at once. `onCreated` is called when a create attempt has ended, whether it
    // succeeded or not; the host closes the popover in it.
    StackPopover(WorktreeItem item, DashboardModel& model, std::function<void()> onCreated,
                 const UserDefaults& defaults, QWidget* parent = nullptr);

    const WorktreeItem& item() const { return item_; }
    const std::optional<BranchStack>& stack() const { return stack_; }
    const std::vector<std::string>& excluded() const { return excluded_; }
    bool isCreating() const { return isCreating_; }
    QLineEdit* newBranchField() const { return field_; }
    BusyButton* createButton() const { return createButton_; }
    PopoverContent* content() const { return content_; }

    // Reads the exclusions, then the stack (which may take a while); the view follows each.
    QCoro::Task<> load();
    // Cuts the typed branch on top of the row's branch; nothing for an empty field or while nothing
    // can be stacked. Clears the field before the work starts.
    QCoro::Task<> create();
    // Leaves the branch out of the stack (or counts it in again), then loads again.
    QCoro::Task<> setExclusion(std::string branch, bool excluded);

private:
    void render();
    QWidget* stacked(const BranchStack& stack);
    QWidget* row(const std::string& branch, std::optional<std::size_t> position, bool isBase);
    QWidget* excludedRow(const std::string& branch);
    QWidget* newBranchLine();
    void applyEnabled();
    QLabel* caption(const QString& text, QWidget* parent);

    WorktreeItem item_;
    DashboardModel& model_;
    std::function<void()> onCreated_;
    const UserDefaults& defaults_;

    std::optional<BranchStack> stack_;
    std::vector<std::string> excluded_;
    bool isCreating_ = false;

    PopoverContent* content_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* section_ = nullptr; // the loading text or the stack section
    QLabel* blocker_ = nullptr;
    QLineEdit* field_ = nullptr;
    BusyButton* createButton_ = nullptr;
};

} // namespace corvanta
