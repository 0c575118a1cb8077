#pragma once

// The segmented choice of what the pull-request tab lists: the branch's own pull requests, the user's
// open ones, or every open one. It holds no scope itself: it reads and writes the owner's through a
// binding, and shows the owner's value again when asked to.

#ifndef Q_MOC_RUN
#include "PRFeature/Model/PullRequestScope.h"
#endif

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QButtonGroup;
class QToolButton;

namespace corvanta {

class PullRequestScopePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* help = "Worktree: this branch's pull requests, open and closed. Mine: open "
                                        "ones you created. Open: every open one";
    static constexpr std::array<PullRequestScope, 3> scopes{PullRequestScope::worktree,
                                                            PullRequestScope::mine, PullRequestScope::open};

    struct Binding {
        std::function<PullRequestScope()> get{};
        std::function<void(PullRequestScope)> set{};
    };

    PullRequestScopePicker(Binding scope, QString worktreeTitle, QWidget* parent = nullptr);

    // Shows the bound value again.
    void refresh();

    // The segment's title: `worktreeTitle`, "Mine", "Open".
    QString title(PullRequestScope scope) const;
    QToolButton* segment(PullRequestScope scope) const;

private:
    Binding scope_;
    QString worktreeTitle_;
    QButtonGroup* group_ = nullptr;
};

} // namespace corvanta
