#pragma once

#include "CorvantaUI/Controls/TextFindable.h"
#include "Menus/AppCommand.h"

#include <QObject>
#include <functional>
#include <map>
#include <optional>

class QAction;
class QMenuBar;
class QWidget;

namespace corvanta {

class DashboardModel;
class ObservableDefaults;

// The menu-bar commands of the main window. They never reach into a window's views: they change the
// dashboard model where it owns the state, and otherwise leave a request counter (with its companion
// values) in the user defaults for the views that observe it. Titles, keys and hints come from
// `CommandTable`; the keys change while a terminal pane has the focus. Main thread only.
class AppCommands : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    AppCommands(DashboardModel& dashboard, ObservableDefaults& defaults, Actions actions,
                QObject* parent = nullptr);

    // Adds the menus File, Edit, View and Worktree to the bar.
    void install(QMenuBar& bar);

    QAction* action(AppCommand command) const { return actions_.at(command); }
    bool isTerminalFocused() const { return inTerminal_.value_or(false); }

    // Runs the command as its menu entry does (a disabled entry does nothing).
    void perform(AppCommand command);
    // The Find commands: to the focused view or one of its parents when one finds text itself,
    // otherwise to the review screen through its counters.
    void find(TextFinderAction action);

    // Whether the widget is a terminal pane or lies inside one.
    static bool isInTerminal(const QWidget* widget);

private:
    void run(AppCommand command);
    void sendEdit(AppCommand command) const;
    void updateUtilityTitle();
    void updateNewShell();
    void updateKeys();

    DashboardModel& dashboard_;
    ObservableDefaults& defaults_;
    Actions callbacks_;
    std::map<AppCommand, QAction*> actions_;
    std::optional<bool> inTerminal_; // none until the keys are first set
};

} // namespace corvanta
