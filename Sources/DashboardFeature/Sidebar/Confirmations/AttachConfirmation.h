#pragma once

#include "CorvantaDomain/Repositories/Repository.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace corvanta {

class DashboardModel;

// The window that asks before Corvanta takes a worktree it did not create as one of a repository's
// own: from then on it fetches, pushes and asks GitHub for it with the user's credentials, by that
// repository's record.
struct AttachConfirmation {
    static QString title(const Repository& repository);
    static QString message(const WorktreeItem& item, const Repository& repository);
    // The window, modal on `parent`; its "Attach" records the row's path under `repository`.
    static QMessageBox* make(const WorktreeItem& item, const Repository& repository, DashboardModel& model,
                             QWidget* parent);
};

} // namespace corvanta
