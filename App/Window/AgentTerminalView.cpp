/*
 * Hosts one session's terminal pane and passes on to it what changes between readings. The pane is
 * made in the constructor or in the first update that brings attach words, and from then on update
 * changes that same pane. Drags and drops are filtered through localFiles before the drop hook
 * sees them.
 */
#include "Window/AgentTerminalView.h"

#include "CorvantaUI/Panes/TerminalPaneView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace corvanta {

AgentTerminalView::AgentTerminalView(std::string sessionName, State state, Hooks hooks,
                                     ObservableDefaults& defaults, TerminalPaneServices services,
                                     QWidget* parent)
    : QWidget(parent), sessionName_(std::move(sessionName)), state_(std::move(state)),
      hooks_(std::move(hooks)), defaults_(defaults), services_(std::move(services)) {
    setObjectName(QStringLiteral("agentTerminal"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sideInset, 0, sideInset, 0);
    column->setSpacing(0);
    if (!state_.command.empty())
        makePane();
}

// Reads everything from state_, so callers store the new state first. Both callers make sure that
// the command is not empty and that no pane exists yet.
void AgentTerminalView::makePane() {
    pane_ = new TerminalPaneView(state_.command, true, state_.isActive, state_.fixedAppearance,
                                 hooks_.onPasteFiles, hooks_.onCopyAllOutput, nullptr, state_.reattachRequest,
                                 defaults_, services_, this);
    layout()->addWidget(pane_);
}

void AgentTerminalView::update(State state) {
    // state_ already holds the new values while old serves the comparisons below, so the pane is
    // called only for fields that differ.
    const State old = std::exchange(state_, std::move(state));
    if (!pane_) {
        // Until now there were no words to attach with; a reattach request asked meanwhile is met by
        // this first attach.
        if (!state_.command.empty())
            makePane();
        return;
    }
    // Putting the old words back makes the next comparison equal, so the transport stays
    // untouched. If the same words return in a later reading, that is no change either.
    if (state_.command.empty()) // the pane vanished from a reading: keep the attach we have
        state_.command = old.command;
    if (state_.command != old.command)
        pane_->setTransport(TerminalTransport::control(state_.command));
    if (state_.fixedAppearance != old.fixedAppearance)
        pane_->setFixedAppearance(state_.fixedAppearance);
    if (state_.isActive != old.isActive)
        pane_->setActive(state_.isActive);
    // Any difference counts, not only an increase: going from 1 to 2 passes on 2, while a repeated
    // 2 does nothing.
    if (state_.reattachRequest != old.reattachRequest)
        pane_->setOwnerReattachRequest(state_.reattachRequest);
}

// Keeps the order of the URLs and leaves out a file URL that has no path.
std::vector<QUrl> AgentTerminalView::localFiles(const QList<QUrl>& urls) {
    std::vector<QUrl> files;
    for (const auto& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url);
    return files;
}

// One local file is enough to accept a mixed drag; dropEvent filters out the rest.
void AgentTerminalView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !localFiles(event->mimeData()->urls()).empty())
        event->acceptProposedAction();
}

void AgentTerminalView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls() && !localFiles(event->mimeData()->urls()).empty())
        event->acceptProposedAction();
}

void AgentTerminalView::dropEvent(QDropEvent* event) {
    auto files = localFiles(event->mimeData()->urls());
    if (files.empty())
        return;
    event->acceptProposedAction();
    if (hooks_.onDropFiles)
        hooks_.onDropFiles(files);
}

} // namespace corvanta
