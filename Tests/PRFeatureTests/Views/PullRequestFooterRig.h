#pragma once

// The footer under a pull-request tab over the real services: the tab rig's repository, worktree and
// gh stand-in, a link opener that records what it opens, and the menu's push and rebase keys.

#include "PRFeature/Views/PullRequestFooterView.h"
#include "PRFeatureTests/Model/PullRequestsTabRig.h"
#include "TerminalUI/Foundation/LinkOpener.h"

#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

struct PullRequestFooterRig : PullRequestsTabRig {
    std::vector<std::string> externallyOpened;
    LinkOpener links{*defaults, errors, desktop()};

    static QKeySequence pushKeys() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P); }
    static QKeySequence rebaseKeys() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R); }

    DesktopActions desktop() {
        DesktopActions actions;
        actions.isCommandHeld = [] { return false; };
        actions.openUrl = [this](const QUrl& url) {
            externallyOpened.push_back(url.toString().toStdString());
        };
        return actions;
    }
    PullRequestFooterView::Environment footerEnvironment() {
        PullRequestFooterView::Environment environment{defaults.get(), &links, desktop(),
                                                       [] { return false; }};
        environment.pushShortcut = pushKeys();
        environment.rebaseShortcut = rebaseKeys();
        return environment;
    }
    std::unique_ptr<PullRequestFooterView> footer(std::shared_ptr<PullRequestsModel> model,
                                                  QWidget* parent = nullptr) {
        return std::make_unique<PullRequestFooterView>(std::move(model), footerEnvironment(), parent);
    }

    // The feature worktree's sidebar row with its counts against upstream and the default branch.
    WorktreeItem countedItem(std::optional<std::int64_t> aheadOfUpstream, std::int64_t behindDefault) const {
        auto item = featureItem();
        item.aheadOfUpstream = aheadOfUpstream;
        item.behindDefault = behindDefault;
        return item;
    }
    std::optional<std::string> utilityTab() const { return defaults->string(UtilityTabTarget::key); }
};

// A stack of `branches` on "main" with "feature" checked out; `unpushed` are the branches a push
// of the stack would send.
inline StackWork stackOf(std::vector<std::string> branches, bool needsRestack,
                         std::vector<std::string> unpushed) {
    StackWork work;
    work.stack.base = "main";
    work.stack.branches = std::move(branches);
    work.stack.checkedOut = "feature";
    work.needsRestack = needsRestack;
    work.needsPush = !unpushed.empty();
    work.unpushedBranches = std::move(unpushed);
    return work;
}

// The title a control shows: a busy button's spoken title, a plain button's text.
inline QString titleOf(QPushButton* button) {
    if (auto* busy = qobject_cast<BusyButton*>(button))
        return busy->spokenTitle();
    return button->text();
}

} // namespace corvanta::testing
