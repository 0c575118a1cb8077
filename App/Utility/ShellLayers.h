#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Terminal/ShellTabs.h"
#include "CorvantaUI/Panes/TerminalPaneServices.h"
#endif

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace corvanta {

class ObservableDefaults;
class ShellTabStrip;
class StartShellButton;
class TerminalPaneView;

// The shell tab's area: one terminal pane per open shell of every worktree, stacked, of which only the
// selected worktree's selected shell shows; the "Start shell" button for a worktree without one; and
// the strip of the worktree's shells once it has two. A pane lives exactly as long as its shell is in
// the window's state: a shell whose process ends leaves the state, and a shell that leaves the state
// has its pane removed, which hangs up its process.
class ShellLayers : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        ObservableDefaults* defaults = nullptr;
        // What the panes reach beyond themselves (the error log, the link opener).
        std::function<TerminalPaneServices()> services;
        // The variables added to each new shell's environment, read as its pane is made.
        std::function<std::map<std::string, std::string>()> environment;
        // Applies one change to the window's shell state and stores it back.
        std::function<void(const std::function<void(ShellTabs&)>&)> change;
    };

    static constexpr int stripInset = 30;

    explicit ShellLayers(Collaborators collaborators, QWidget* parent = nullptr);

    // Brings the panes in step with `shells` for the selected worktree (none: no row selected);
    // `isWorkingArea` tells whether the user works in the shell area now (the utility pane shown on the
    // shell tab, nothing covering the window), which makes the visible shell the active one.
    void update(const ShellTabs& shells, const std::optional<std::string>& selectedPath, bool isWorkingArea);

    TerminalPaneView* pane(std::int64_t id) const;
    std::optional<std::int64_t> visibleShell() const { return visible_; }
    StartShellButton* startButton() const { return start_; }
    ShellTabStrip* strip() const { return strip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    void close(std::int64_t id);

    Collaborators collaborators_;
    ShellTabs shells_;
    std::optional<std::string> selectedPath_;
    std::optional<std::int64_t> visible_;
    std::map<std::int64_t, TerminalPaneView*> panes_;
    StartShellButton* start_;
    ShellTabStrip* strip_;
};

} // namespace corvanta
