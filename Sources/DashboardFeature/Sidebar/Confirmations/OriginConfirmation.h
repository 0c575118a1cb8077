#pragma once

#include "CorvantaData/Git/GitRemoteInput.h"
#include "CorvantaDomain/Repositories/Repository.h"

#include <QString>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace corvanta {

class DashboardModel;

// The window that asks before Corvanta records where a repository is fetched from and pushed to with
// the user's credentials: the origin's address as the repository's configuration gives it now, and
// plainly when that is a folder on this machine or not on GitHub. Until the user records it, nothing
// with the user's credentials runs for the repository.
struct OriginConfirmation {
    static QString title(const Repository& repository);
    static QString message(const Repository& repository, const std::string& url,
                           const gitremoteinput::AgentFolders& agents = {});
    // What the user must know before recording `url` (a relative path taken from `directory`): why
    // it is refused, where agents could make git run their programs as the user or git would go
    // through anything but https, ssh or a folder; else that it is a folder or not on GitHub; none for
    // a repository on GitHub.
    static std::optional<QString> warning(const std::string& url, const std::string& directory = "/",
                                          const gitremoteinput::AgentFolders& agents = {});
    // The window, modal on `parent`; its "Record origin" records exactly `url`. For an address that
    // recording would refuse, the window says why and its "Record origin" is disabled.
    static QMessageBox* make(const Repository& repository, const std::string& url, DashboardModel& model,
                             QWidget* parent);
    // Reads the origin's address as configured now and opens the window on it; nothing opens when
    // there is none or `parent` went meanwhile.
    static void ask(const Repository& repository, DashboardModel& model, QWidget* parent);
};

} // namespace corvanta
