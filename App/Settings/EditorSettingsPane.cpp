/*
 * Edits one stored command line in a text field. Typing writes the text to the store, and a change
 * of the key calls refresh(), which touches the field only when its text differs from what is
 * stored.
 */
#include "Settings/EditorSettingsPane.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/SettingsLabel.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvanta {

EditorSettingsPane::EditorSettingsPane(ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(makeSettingsHeader(QStringLiteral("External editor")));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setContentsMargins(12, 0, 0, 12);
    page->addLayout(form);
    command_ = new QLineEdit;
    command_->setPlaceholderText(QStringLiteral("e.g. zed --wait"));
    form->addRow(QStringLiteral("Command"), command_);
    form->addRow(makeSettingsCaption(QStringLiteral(
        "Runs on Ctrl-clicking a file in a diff, finder result or conversation, with the file path appended; "
        "arguments split on spaces. Empty hands Ctrl-clicked files to the system's default app. A plain "
        "click "
        "always opens the built-in editor.")));
    page->addStretch();

    // textEdited fires for the user's typing but not for setText, so refresh() cannot feed its own
    // text back into the store.
    connect(command_, &QLineEdit::textEdited, this, [this](const QString& text) {
        defaults_.store().set(AppSettings::externalEditorKey, text.toStdString());
    });
    defaults_.onChange(AppSettings::externalEditorKey, this, [this] { refresh(); });
    refresh();
}

void EditorSettingsPane::refresh() {
    // An unset key and a stored empty string look the same here: both leave the field empty with
    // its placeholder showing.
    QString stored =
        QString::fromStdString(defaults_.store().string(AppSettings::externalEditorKey).value_or(""));
    // A keystroke comes back here through onChange with the text already in the field. Calling
    // setText then would move the cursor to the end and clear the undo history in the middle of
    // typing.
    if (command_->text() == stored)
        return;
    QSignalBlocker blocker(command_);
    command_->setText(stored);
}

} // namespace corvanta
