/*
 * Builds a pane's view and keeps it in step with the values held here. makeView configures the
 * view fully and only then asks the coordinator for a start, while updateView can run any number
 * of times because each step compares with what was last applied or seen. That memory lives in the
 * coordinator, since these methods are const. dismantleView ends the pairing.
 */
#include "CorvantaUI/Panes/TerminalRepresentable.h"

#include "CorvantaUI/Panes/TerminalRepresentable+Coordinator.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <csignal>

namespace corvanta {

std::unique_ptr<TerminalRepresentable::Coordinator>
TerminalRepresentable::makeCoordinator(TerminalPaneServices services) const {
    return std::make_unique<Coordinator>(onProcessTerminated, std::move(services));
}

PaneTerminalView* TerminalRepresentable::makeView(Coordinator& coordinator, QWidget* parent) const {
    auto* view = new PaneTerminalView(parent);
    view->setGeometry(0, 0, 0, 0); // its client starts once it is given a real size
    view->setTerminalDelegate(&coordinator);
    if (transport.asControl()) {
        view->hideScroller();
        view->setScrollbackLines(0); // the history lives on the server; scrolling asks it
        view->isQuoltBacked = true;
        QPointer<Coordinator> weakCoordinator(&coordinator);
        QPointer<PaneTerminalView> weakView(view);
        // The view keeps this handler, so it holds both ends weakly and does nothing once either
        // is gone.
        view->onReattach = [weakCoordinator, weakView] {
            if (weakCoordinator && weakView) {
                weakCoordinator->reattach(*weakView);
            }
        };
        coordinator.onStalled = onStalled;
        // The current count is taken as already seen; with a counter at 3, the first updateView
        // would otherwise reattach a client that has just been set up.
        coordinator.seenReattachRequest = reattachRequest;
    }
    view->setTerminalFont(CodeStyle::resolve(codeFontName, codeFontSize));
    view->reflowsCopies = reflowsCopies;
    view->onPasteFiles = onPasteFiles;
    view->onCopyAllOutput = onCopyAllOutput;
    coordinator.installBlockSelection(*view);
    applyTheme(*view, coordinator);
    // Comes last: the delegate, font and handlers are then in place before a client can report or
    // ask for the grid size.
    coordinator.startWhenSized(transport, *view);
    return view;
}

void TerminalRepresentable::applyTheme(PaneTerminalView& view, Coordinator& coordinator) const {
    // A fixed appearance wins over the window's scheme.
    const TerminalAppearance scheme = fixedAppearance.value_or(environmentScheme);
    if (coordinator.appliedScheme == scheme) {
        return;
    }
    coordinator.appliedScheme = scheme;
    const bool dark = scheme == TerminalAppearance::dark;
    view.setNativeBackgroundColor(dark ? Qt::black : Qt::white);
    view.setNativeForegroundColor(dark ? Qt::white : Qt::black);
}

void TerminalRepresentable::updateView(PaneTerminalView& view, Coordinator& coordinator) const {
    const QFont font = CodeStyle::resolve(codeFontName, codeFontSize);
    if (view.terminalFont() != font) {
        view.setTerminalFont(font);
    }
    applyTheme(view, coordinator);
    coordinator.startWhenSized(transport, view);
    view.setVisible(isActive);
    Coordinator::updateFocus(isActive, view);
    // Any difference counts as one request, so going from 2 to 5 reattaches once. The new value is
    // stored before acting on it.
    if (reattachRequest != coordinator.seenReattachRequest) {
        coordinator.seenReattachRequest = reattachRequest;
        coordinator.reattach(view);
    }
    if (transport.asShell()) {
        // The first update and those of an inactive pane only record the counter, so a clear
        // requested while the pane is hidden is not carried out when it is shown again.
        if (!coordinator.seenClearRequest || !isActive) {
            coordinator.seenClearRequest = clearRequest;
        } else if (clearRequest != *coordinator.seenClearRequest) {
            coordinator.seenClearRequest = clearRequest;
            view.feed(std::string_view("\x1b"
                                       "c"));
            // The reset above wipes the prompt as well; form feed is Ctrl-L, on which the shell
            // redraws it.
            view.send(std::string_view("\x0c"));
        }
    }
}

void TerminalRepresentable::dismantleView(PaneTerminalView& view, Coordinator& coordinator) {
    // Tearing down first drops the termination handler, so ending the shell below is not reported
    // as the pane's process having exited.
    coordinator.tearDown();
    if (view.process) {
        Coordinator::endShell(*view.process);
        view.process.reset(); // its reports would reach a controller that is going away
    }
}

} // namespace corvanta
