#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the domain headers' concepts
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"
#include "DashboardFeature/Sidebar/SidebarActions.h"
#endif

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QMessageBox;
class QVBoxLayout;

namespace corvanta {

class ChromelessButton;
class DashboardModel;
class ObservableDefaults;
class OwnerAvatarStore;
class RepositoryHeader;
class SidebarRow;
struct WorktreeRowValues;

// The sidebar: one scrolling column with a header per repository, its worktree rows unless collapsed,
// and a last "New repository" row. Rows are kept by worktree path and updated in place, so a refreshed
// row keeps its widget, its selection and its open popover.
class DashboardView : public QScrollArea {
    Q_OBJECT
public:
    DashboardView(DashboardModel& model, ObservableDefaults& defaults, OwnerAvatarStore& avatars,
                  SidebarActions actions, QString homeFolder, bool isFullScreen, QWidget* parent = nullptr);
    ~DashboardView() override;

    // Whether the window is in full screen, where the band at the top is narrower.
    void setFullScreen(bool isFullScreen);

    // --- View state --------------------------------------------------------------------------------
    QString collapsedRepositories() const;
    bool isExpanded(const std::string& repositoryPath) const;
    void toggleExpansion(const std::string& repositoryPath);

    const std::optional<WorktreeItem>& pendingStack() const { return pendingStack_; }
    void setPendingStack(std::optional<WorktreeItem> value);
    const std::optional<WorktreeItem>& pendingBranchSwitch() const { return pendingBranchSwitch_; }
    void setPendingBranchSwitch(std::optional<WorktreeItem> value);
    const std::optional<PendingForceDelete>& pendingForceDelete() const { return pendingForceDelete_; }
    // Asks for the confirmation on the row: the row's facts are read afresh, then the dialog opens
    // unless another request replaced this one meanwhile.
    void requestDelete(const WorktreeItem& item, std::optional<CleanupRefusal> refusal);
    // The clean-up action of a row's menu: a refusal asks whether to force the deletion.
    void cleanUp(const WorktreeItem& item);
    // The open confirmation, if any.
    QMessageBox* deleteConfirmation() const { return confirmation_; }

    // --- Rows as shown -----------------------------------------------------------------------------
    SidebarRow* row(const std::string& worktreePath) const;
    RepositoryHeader* header(const std::string& repositoryPath) const;
    ChromelessButton* newRepositoryRow() const { return newRepository_; }
    // The popover open on a row for each kind, if any.
    QWidget* stackPopover() const { return stackPopover_; }
    QWidget* branchSwitchPopover() const { return branchSwitchPopover_; }
    // Brings every widget in line with the model; rows whose values did not change are left alone.
    void apply();

    // --- Context menus -------------------------------------------------------------------------------
    // The menu a secondary click on the row or header opens, built from the model as it is now; none
    // for a path the list does not show.
    QMenu* rowMenu(const std::string& worktreePath);
    QMenu* headerMenu(const std::string& repositoryPath);
    // The questions of "Fetch and Reset" and "Delete repository" while open.
    QMessageBox* resetConfirmation() const;
    QMessageBox* repositoryConfirmation() const;

signals:
    // A confirmation opened (after the fresh read).
    void deleteConfirmationShown();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the rows the first pass left for after the first frame, once.
    void buildHeldBackRows();
    WorktreeRowValues valuesFor(const WorktreeItem& item) const;
    SidebarRow* makeRow(const WorktreeItem& item);
    void startNewSession(const Repository& repository);
    void recolourNewRepositoryRow();
    void showConfirmation(const WorktreeItem& item, const DeleteFacts& facts);
    void presentPopover(QWidget*& open, std::optional<WorktreeItem>& pending,
                        const std::function<QWidget*(const WorktreeItem&, std::function<void()>)>& make);
    // A popover's dismissal clears the pending value only while it still names that row.
    static void dismiss(std::optional<WorktreeItem>& pending, const std::string& path);
    void dismissForceDelete(const std::string& path);
    void attachMenu(QWidget* widget, std::function<QMenu*()> make);
    void confirmRepositoryDeletion(const Repository& repository);

    DashboardModel& model_;
    ObservableDefaults& defaults_;
    OwnerAvatarStore& avatars_;
    SidebarActions actions_;
    QString homeFolder_;
    QWidget* content_;
    QVBoxLayout* column_;
    std::map<std::string, RepositoryHeader*> headers_;
    std::map<std::string, SidebarRow*> rows_;
    std::vector<QWidget*> order_;
    // While set, a pass builds no more rows than this: the rows that fill a screen, so that a long
    // sidebar's first frame does not wait for rows below the fold.
    std::optional<std::size_t> rowBudget_;
    bool hasHeldBackRows_ = false;
    ChromelessButton* newRepository_;
    std::optional<PendingForceDelete> pendingForceDelete_;
    std::optional<WorktreeItem> pendingStack_;
    std::optional<WorktreeItem> pendingBranchSwitch_;
    QWidget* stackPopover_ = nullptr;
    QWidget* branchSwitchPopover_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    std::uint64_t deleteRequest_ = 0;
    QPointer<QMessageBox> resetConfirmation_;
    QPointer<QMessageBox> repositoryConfirmation_;
};

} // namespace corvanta
