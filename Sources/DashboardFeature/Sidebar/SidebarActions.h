#pragma once

#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/StackStanding.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace corvanta {

// What the sidebar list asks of the dashboard model beyond its observed fields: the per-row facts it
// derives and the operations the list starts. Each may be left empty; the list then shows nothing for
// it or does nothing.
struct SidebarActions {
    std::function<std::optional<PullRequestSummary>(const WorktreeItem&)> pullRequest;
    std::function<StackStanding(const WorktreeItem&)> stackStanding;
    std::function<std::optional<std::string>(const WorktreeItem&)> feedbackStatus;
    // Opens a link of a row's pull-request badge; answers whether it did.
    std::function<bool(const QUrl&)> openLink;
    // Makes the row the selection, hides the new-session pane and the finder, reveals the row.
    std::function<void(const WorktreeItem&)> select;
    // Selects the repository's first row and reveals it.
    std::function<void(const Repository&)> selectMainCheckout;
    // Starts the deletion of the row; it runs on after the list has gone.
    std::function<void(const WorktreeItem&)> deleteItem;
    // Cleans the row up after its merge, then calls `answered` on the main thread with the model's
    // refusal, or none when it cleaned up or reported a failure itself.
    std::function<void(const WorktreeItem&, std::function<void(std::optional<CleanupRefusal>)> answered)>
        cleanUp;
    // The row's facts read afresh before the confirmation; blocking, called off the main thread.
    std::function<DeleteFacts(const WorktreeItem&)> readDeleteFacts;
    // The popovers' bodies; `finished` clears the pending value.
    std::function<QWidget*(const WorktreeItem&, std::function<void()> finished)> stackPopover;
    std::function<QWidget*(const WorktreeItem&, std::function<void()> finished)> branchSwitchPopover;
    // Asks for a folder to list under a repository; the desktop's folder chooser when empty.
    std::function<std::optional<std::string>(QWidget* parent, const QString& message)> chooseDirectory;
};

} // namespace corvanta
