/*
 * Adds the Cancel and Save controls that stand in the footer while a pull request is edited.
 * buildEditing runs once, after the slots exist; renderEditing then shows or hides both on each
 * render. Cancel acts on the model at once, while Save runs as a task and shows the errors tab if
 * it fails.
 */
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "PRFeature/Views/PullRequestFooterView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>

namespace corvanta {

namespace {

QCoro::Task<> saveEdits(std::shared_ptr<PullRequestsModel> model, UserDefaults* defaults) {
    auto saving = model->saveEdits();
    if (!co_await saving)
        defaults->set(UtilityTabTarget::key, std::string(UtilityTabTarget::errors));
}

} // namespace

void PullRequestFooterView::buildEditing() {
    // at throws if the slot is missing, so build must create the holders first. Cancel is a plain
    // button put straight into its slot and shown through its holder, not through place, which
    // handles only BusyButton.
    auto& slot = slots_.at(Control::cancelEdit);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), slot.holder);
    cancelButton->setObjectName(QStringLiteral("cancelEditButton"));
    hoverHelp(cancelButton, QStringLiteral("Leave the title and body as they are on GitHub"));
    connect(cancelButton, &QPushButton::clicked, this, &PullRequestFooterView::cancel);
    slot.holder->layout()->addWidget(cancelButton);
    slot.button = cancelButton;

    cancelShortcut_ = shortcut(QKeySequence(Qt::Key_Escape));
    // Escape stays free for other widgets until renderShortcuts finds the model editing.
    cancelShortcut_->setEnabled(false);
    connect(cancelShortcut_, &QShortcut::activated, this, &PullRequestFooterView::cancel);
}

bool PullRequestFooterView::saveDisabled() const {
    // Line breaks count as text here: only spaces and tabs are trimmed.
    return characters::trimmingSpacesAndTabs(model_->prTitle()).empty();
}

void PullRequestFooterView::renderEditing(bool editing) {
    if (!editing) {
        hide(Control::cancelEdit);
        hide(Control::saveEdit);
        return;
    }
    slots_.at(Control::cancelEdit).holder->show();
    place(
        Control::saveEdit, Face{QStringLiteral("Save"), QStringLiteral("Saving"), true, false, std::nullopt},
        [model = model_, defaults = environment_.defaults] { return saveEdits(model, defaults); },
        saveDisabled(),
        withShortcut(QStringLiteral("Save the title and body to the pull request"), commitKey()));
}

void PullRequestFooterView::cancel() {
    if (model_->isEditing())
        model_->cancelEditing();
}

} // namespace corvanta
