/*
 * Decides which action buttons a conversation offers and keeps the buttons on screen in step with
 * that decision. The inputs and the updating flag are turned into a list of faces, which
 * refreshActions compares with one slot per action to make, keep or delete buttons. A press starts
 * a coroutine that holds the row weakly and the callback by value, awaits the caller's work and
 * then queues another refresh. Busy buttons survive a refresh, so the redraw after an action has
 * to wait until its button is idle.
 */
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"

#include <QHBoxLayout>
#include <QTimer>

namespace corvanta {

// Works from its arguments alone. An unresolved GitHub thread with a resolve ID and all callbacks
// gives resolveOnPush, resolve and makeFix; with the pending mark set, the first reads "Cancel"
// and resolve drops out.
std::vector<ReviewThreadRow::ActionFace> ReviewThreadRow::actionFaces(const Inputs& inputs,
                                                                      bool isUpdatingResolution) {
    const auto& thread = inputs.thread;
    bool pending = inputs.isPendingResolution;
    bool local = inputs.localReviewer.has_value();
    std::vector<ActionFace> faces;
    if (!thread.isResolved && !thread.resolveID.empty() && inputs.onToggleResolveOnPush)
        faces.push_back(
            {Action::resolveOnPush, pending ? QStringLiteral("Cancel") : QStringLiteral("Resolve on push"),
             QStringLiteral("Updating"),
             pending ? QStringLiteral("Cancel resolution on the next push")
                     : QStringLiteral("Resolve this conversation after GitHub confirms the next push"),
             false, false});
    // A conversation marked for the next push is resolved by that push, not by hand.
    if (inputs.onToggleResolved && !isUpdatingResolution && !(pending && !thread.isResolved) &&
        (local || !thread.resolveID.empty())) {
        bool resolved = thread.isResolved;
        QString title;
        QString help;
        if (local) {
            title = resolved ? QStringLiteral("Reopen comment") : QStringLiteral("Resolve comment");
            help = resolved ? QStringLiteral("Reopen this local finding")
                            : QStringLiteral("Resolve locally without changing code");
        } else {
            title = resolved ? QStringLiteral("Unresolve") : QStringLiteral("Resolve");
            help = resolved ? QStringLiteral("Reopen on GitHub") : QStringLiteral("Resolve on GitHub");
        }
        faces.push_back({Action::resolve, title,
                         resolved ? QStringLiteral("Unresolving") : QStringLiteral("Resolving"), help, false,
                         false});
    }
    // A false allowsFix leaves the button in place but disabled; a missing callback or a resolved
    // thread removes it.
    if (inputs.onMakeFix && !thread.isResolved)
        faces.push_back(
            {Action::makeFix, QStringLiteral("Make fix"), QStringLiteral("Preparing"),
             QStringLiteral("Prepare an editable fix prompt for this finding to copy into the main "
                            "agent pane"),
             true, !inputs.allowsFix});
    return faces;
}

QCoro::Task<> ReviewThreadRow::runResolveOnPush(QPointer<ReviewThreadRow> row, ButtonAction action) {
    // The flag goes up before the action starts, so that refreshActions disables the whole line
    // and offers no resolving by hand meanwhile.
    if (row) {
        row->isUpdatingResolution_ = true;
        row->refreshActions();
    }
    try {
        // The callable is a by-value parameter and so lives in this coroutine's frame until the
        // awaited task ends; a coroutine lambda reads its captures through it.
        auto running = action();
        co_await running;
    } catch (...) {
        // The caller reports its own failures; the row only has to come back.
    }
    // Checked again because the row may have been destroyed during the await. This is reached
    // after an exception too, so the flag does not stay up.
    if (row) {
        row->isUpdatingResolution_ = false;
        row->refreshActionsSoon();
    }
}

// Unlike runResolveOnPush this leaves isUpdatingResolution_ alone, so the other actions are not
// disabled while it runs.
QCoro::Task<> ReviewThreadRow::runThenRefresh(QPointer<ReviewThreadRow> row, ButtonAction action) {
    try {
        auto running = action();
        co_await running;
    } catch (...) {
    }
    if (row)
        row->refreshActionsSoon();
}

// The callback is copied out of inputs_ when the button is made, so replacing inputs_ does not
// disturb a run in progress.
ButtonAction ReviewThreadRow::actionFor(Action action) {
    QPointer<ReviewThreadRow> row(this);
    switch (action) {
    case Action::resolveOnPush:
        return [row, callback = inputs_.onToggleResolveOnPush] { return runResolveOnPush(row, callback); };
    case Action::resolve:
        return [row, callback = inputs_.onToggleResolved] { return runThenRefresh(row, callback); };
    case Action::makeFix:
        return [row, callback = inputs_.onMakeFix] { return runThenRefresh(row, callback); };
    }
    return {};
}

BusyButton* ReviewThreadRow::makeActionButton(const ActionFace& face) {
    auto* button = new BusyButton({.title = face.title,
                                   .busyTitle = face.busyTitle,
                                   .prominent = face.prominent,
                                   .disabled = face.disabled},
                                  actionFor(face.action), actionLine_);
    // The small control size.
    button->setFont(interfaceFont(TextStyle::subheadline));
    hoverHelp(button, face.hoverHelp);
    return button;
}

void ReviewThreadRow::refreshActions() {
    if (!actionLine_)
        return;
    auto faces = actionFaces(inputs_, isUpdatingResolution_);
    for (std::size_t index = 0; index < allActions.size(); ++index) {
        // Slot and action share an index: 0 is resolveOnPush, 1 resolve, 2 makeFix.
        auto& slot = actionSlots_[index];
        auto wanted = std::find_if(faces.begin(), faces.end(),
                                   [&](const ActionFace& face) { return face.action == allActions[index]; });
        // A running action keeps its button, and so its busy face, until it returns; the line is drawn
        // again then.
        if (slot.button && slot.button->isBusy()) {
            // slot.face stays as it was, so the first pass after the button turns idle compares
            // the old face with the wanted one and can turn "Resolve on push" into "Cancel".
            slot.button->setVisible(wanted != faces.end());
            continue;
        }
        if (wanted == faces.end()) {
            delete slot.button;
            slot = {};
            continue;
        }
        // The comparison covers the texts and flags but not the callback, which is why setInputs
        // clears idle slots itself.
        if (slot.button && slot.face == *wanted)
            continue;
        delete slot.button;
        slot.button = makeActionButton(*wanted);
        slot.face = *wanted;
    }
    // A flexible space first pushes the buttons to the trailing edge; then the buttons in their order.
    while (actionLayout_->count() > 1)
        delete actionLayout_->takeAt(1);
    // The loop above deletes only layout items, not buttons. Adding them all again in slot order
    // puts a newly made resolve between a kept resolveOnPush and makeFix.
    for (auto& slot : actionSlots_)
        if (slot.button)
            actionLayout_->addWidget(slot.button);
    actionLine_->setEnabled(inputs_.allowsActions && !isUpdatingResolution_);
}

void ReviewThreadRow::refreshActionsSoon() {
    // A button turns idle only after its action's coroutine returns, so the line is redrawn from the event
    // loop, when the button no longer counts as busy.
    QTimer::singleShot(0, this, [this] { refreshActions(); });
}

} // namespace corvanta
