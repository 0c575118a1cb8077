#pragma once

// The host of one pane's terminal view: makes the view once, keeps its font, colours, visibility and
// focus in step with the pane, turns request counters into reattach and clear actions, and hands
// everything that talks to a process to its controller (`Coordinator`).

#include "CorvantaDomain/Terminal/TerminalAppearance.h"
#include "CorvantaUI/Panes/TerminalPaneServices.h"
#include "CorvantaUI/Panes/TerminalTransport.h"
#include "CorvantaUI/Terminal/PaneTerminalView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace corvanta {

struct TerminalRepresentable {
    class Coordinator;

    TerminalTransport transport;
    bool reflowsCopies = false;
    bool isActive = false;
    std::optional<TerminalAppearance> fixedAppearance;
    std::function<bool(const std::vector<QUrl>&)> onPasteFiles;
    PaneTerminalView::CopyAllOutput onCopyAllOutput;
    std::function<void()> onProcessTerminated;
    int clearRequest = 0;
    std::function<void(bool)> onStalled;
    int reattachRequest = 0;
    std::string codeFontName;
    double codeFontSize = 0;
    // The colour scheme of the window the pane is in.
    TerminalAppearance environmentScheme = TerminalAppearance::dark;

    std::unique_ptr<Coordinator> makeCoordinator(TerminalPaneServices services) const;
    // Makes the view, as a child of `parent`, and starts its client or shell once it has a size.
    PaneTerminalView* makeView(Coordinator& coordinator, QWidget* parent) const;
    void updateView(PaneTerminalView& view, Coordinator& coordinator) const;
    static void dismantleView(PaneTerminalView& view, Coordinator& coordinator);

private:
    void applyTheme(PaneTerminalView& view, Coordinator& coordinator) const;
};

} // namespace corvanta
