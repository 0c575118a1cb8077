#pragma once

#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "DashboardFeature/Sidebar/Confirmations/PendingForceDelete.h"

#include <QString>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace corvanta {

class DashboardModel;

// "Fetch and Reset" hard-resets the main checkout onto origin's default branch. A clean checkout is
// reset at once; one whose facts, read afresh just before, show uncommitted changes or commits ahead
// of the default branch is reset only after the user confirmed what it loses.
namespace ResetConfirmation {

inline constexpr const char* dialogName = "fetchAndResetConfirmation";

// What the reset would lose, as the question words it; none when it loses nothing.
std::optional<QString> loss(const DeleteFacts& facts);
QString title(const WorktreeItem& item);

// Reads the facts off the main thread, then resets or asks (a window-modal dialog on `parent`). Nothing
// happens when `parent` goes before the facts are in. `shown` is called with the dialog when it opens.
void fetchAndReset(DashboardModel& model, const WorktreeItem& item,
                   std::function<DeleteFacts(const WorktreeItem&)> readFacts, QWidget* parent,
                   std::function<void(QMessageBox*)> shown = {});

} // namespace ResetConfirmation

} // namespace corvanta
