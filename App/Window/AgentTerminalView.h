#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Terminal/TerminalAppearance.h"
#include "CorvantaUI/Panes/TerminalPaneServices.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"
#endif

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class ObservableDefaults;
class TerminalPaneView;

// The live terminal of one agent session in its worktree's column. Its identity is the session's
// name: the owner makes a new one for another session and updates this one for the same session, so
// the attach process lives across the dashboard's readings. A session the terminal server has not
// given a pane yet has no attach words: then no attach process starts (it would run nothing) and the
// terminal appears once the pane is known.
class AgentTerminalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideInset = 6;

    // What the dashboard's current reading says of the session.
    struct State {
        std::vector<std::string> command; // the attach words; empty while the session has no pane
        bool isActive = false;
        std::optional<TerminalAppearance> fixedAppearance;
        int reattachRequest = 0;
        bool operator==(const State&) const = default;
    };
    struct Hooks {
        std::function<bool(const std::vector<QUrl>&)> onPasteFiles;
        PaneTerminalView::CopyAllOutput onCopyAllOutput;
        // Local files dropped onto the terminal; other dropped links are ignored.
        std::function<void(const std::vector<QUrl>&)> onDropFiles;
    };

    AgentTerminalView(std::string sessionName, State state, Hooks hooks, ObservableDefaults& defaults,
                      TerminalPaneServices services, QWidget* parent = nullptr);

    const std::string& sessionName() const { return sessionName_; }
    const State& state() const { return state_; }
    // The terminal pane; none until the session has attach words.
    TerminalPaneView* pane() const { return pane_; }

    void update(State state);

    // The local files among dropped URLs.
    static std::vector<QUrl> localFiles(const QList<QUrl>& urls);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void makePane();

    std::string sessionName_;
    State state_;
    Hooks hooks_;
    ObservableDefaults& defaults_;
    TerminalPaneServices services_;
    TerminalPaneView* pane_ = nullptr;
};

} // namespace corvanta
