#pragma once

#include "CorvantaDomain/Repositories/RepositoryGroup.h"
#include "DashboardFeature/Sidebar/Menus/SidebarMenu.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace corvanta {

class DashboardModel;

// Asks the user for a folder, with a message naming what it is for; none when cancelled.
using DirectoryChooser = std::function<std::optional<std::string>(QWidget* parent, const QString& message)>;

// The context menu of a repository's header: refresh, copy the checkout's path, record where an
// unrecorded repository comes from, list a directory of the user's own under the repository, and
// delete the checkout once nothing blocks it.
struct RepositoryMenu {
    RepositoryGroup group;
    DashboardModel& model;
    // Asks for the folder of "Add local directory…".
    DirectoryChooser chooseDirectory;
    // Where the folder chooser and the confirmation open.
    QWidget* dialogParent = nullptr;
    // Presents the deletion's confirmation.
    std::function<void()> confirmDeletion;

    std::vector<SidebarMenuEntry> entries() const;
    // Asks for a folder and lists it under the repository as it was when the menu was built.
    void addDirectory() const;
    // Reads the origin's address as configured now and asks the user whether to record it.
    void recordOrigin() const;

    static QString chooserMessage(const Repository& repository);
    static QString confirmationTitle(const Repository& repository);
    static QString confirmationMessage(const Repository& repository);
    // The confirmation, window-modal on `parent`; its "Delete repository" starts the deletion.
    static QMessageBox* confirmation(const Repository& repository, DashboardModel& model, QWidget* parent);
};

// The desktop's folder chooser: directories only, one at a time, confirmed with "Add".
std::optional<std::string> chooseDirectoryInPanel(QWidget* parent, const QString& message);

} // namespace corvanta
