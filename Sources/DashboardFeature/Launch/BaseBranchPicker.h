#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/RepositoryGroup.h"

#include <QPointer>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace corvanta {

class DashboardModel;
class UserDefaults;

// The compact menu choosing the branch a new worktree is cut from: the default branch (an absent
// selection), the branches of the repository's other worktrees, then its other local branches, listed
// in the background whenever the repository changes. A chosen branch that is not listed stays shown
// as "(no such branch)". With a reason given it is switched off, and the reason is its help.
class BaseBranchPicker : public QToolButton {
    Q_OBJECT
public:
    static constexpr const char* defaultTitle = "Default branch";
    static constexpr const char* listingTitle = "Listing branches\u2026";
    static constexpr const char* missingSuffix = " (no such branch)";
    static constexpr const char* help = "The branch the new session starts from";

    BaseBranchPicker(DashboardModel& model, std::optional<Repository> repository,
                     std::optional<std::string> unavailableReason,
                     std::function<std::optional<std::string>()> selection,
                     std::function<void(std::optional<std::string>)> choose, const UserDefaults& nameStyle,
                     QWidget* parent = nullptr);

    void setRepository(std::optional<Repository> repository);
    void setUnavailableReason(std::optional<std::string> reason);
    // The bound selection changed elsewhere.
    void selectionChanged();

    const std::optional<std::vector<std::string>>& branches() const { return branches_; }
    // The menu's entries as shown: section headings, "—" for a separator, branch and status entries.
    QMenu* branchMenu() const { return menu_; }

    // The worktree branches of a group: other worktrees' branches (not the main checkout, host
    // directories, launches in progress or the default branch), kept to `listed` once that is known.
    static std::vector<std::string> worktreeBranches(const std::optional<RepositoryGroup>& group,
                                                     const std::optional<std::vector<std::string>>& listed);
    // A branch name as a menu reads it: "&" would be taken for a mnemonic.
    static QString menuText(const std::string& name);

private:
    std::optional<RepositoryGroup> group() const;
    void rebuild();
    void startReload();
    static QCoro::Task<> reload(QPointer<BaseBranchPicker> picker, std::uint64_t run);

    QPointer<DashboardModel> model_;
    std::optional<Repository> repository_;
    std::optional<std::string> unavailableReason_;
    std::function<std::optional<std::string>()> selection_;
    std::function<void(std::optional<std::string>)> choose_;
    const UserDefaults& nameStyle_;
    std::optional<std::vector<std::string>> branches_;
    std::uint64_t run_ = 0;
    bool triggering_ = false;
    QMenu* menu_ = nullptr;
};

} // namespace corvanta
