#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the domain headers' concepts
#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#endif

#include <QWidget>
#include <functional>

class QLabel;

namespace corvanta {

class ChromelessButton;
class OwnerAvatarStore;
class SidebarIcon;
class UserDefaults;

// A repository's header line: the expansion button (chevron, owner avatar, name, worktree count) and
// the new-session button.
class RepositoryHeader : public QWidget {
    Q_OBJECT
public:
    RepositoryHeader(const RepositoryGroup& group, bool isExpanded, const UserDefaults& defaults,
                     OwnerAvatarStore& avatars, std::function<void()> onToggle,
                     std::function<void()> onNewSession, QWidget* parent = nullptr);

    // Answers whether anything changed.
    bool setGroup(const RepositoryGroup& group, bool isExpanded);
    // The rows beyond the main checkout that are not host directories; none below 1.
    static std::optional<int> worktreeCount(const RepositoryGroup& group);

    ChromelessButton* expansionButton() const { return expansion_; }
    ChromelessButton* newSessionButton() const { return newSession_; }
    SidebarIcon* chevron() const { return chevron_; }
    QLabel* countLabel() const { return count_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void show_();
    void recolour();

    RepositoryGroup group_;
    bool isExpanded_;
    ChromelessButton* expansion_;
    SidebarIcon* chevron_;
    QLabel* name_;
    QLabel* count_;
    ChromelessButton* newSession_;
    SidebarIcon* plus_;
};

} // namespace corvanta
