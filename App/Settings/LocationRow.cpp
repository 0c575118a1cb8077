/*
 * Ties one directory setting to a key in the defaults store and shows it as a path label with two
 * buttons. Clicks write to the store and then call refresh(), which rebuilds the label, its tone
 * and the reset button from what the store holds. The row keeps no copy of the path, and an empty
 * string under the key means the fallback applies. A change of the key made elsewhere ends in the
 * same refresh().
 */
#include "Settings/LocationRow.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/SettingsLabel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace corvanta {

std::optional<QString> chooseDirectoryWithDialog(QWidget* parent, const QString& start) {
    QString chosen = QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a directory"), start,
                                                       QFileDialog::ShowDirsOnly);
    // The dialog returns an empty string when cancelled; callers get nullopt for that.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

LocationRow::LocationRow(QString title, std::function<QString()> fallback, std::string key,
                         ObservableDefaults& defaults, DirectoryChooser chooser, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), fallback_(std::move(fallback)), key_(std::move(key)),
      defaults_(defaults), chooser_(std::move(chooser)),
      path_(new SettingsLabel(QString(), SettingsLabel::Tone::secondary, this)),
      choose_(new QPushButton(QStringLiteral("Choose…"), this)),
      reset_(new QPushButton(QStringLiteral("Default"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(path_, 1, Qt::AlignVCenter);
    layout->addWidget(choose_, 0, Qt::AlignVCenter);
    layout->addWidget(reset_, 0, Qt::AlignVCenter);
    hoverHelp(choose_, QStringLiteral("Pick another directory"));
    connect(choose_, &QPushButton::clicked, this, &LocationRow::choose);
    connect(reset_, &QPushButton::clicked, this, [this] {
        // Stores an empty string instead of removing the key; stored() reads a missing key and an
        // empty one alike.
        defaults_.store().set(key_, std::string());
        refresh();
    });
    defaults_.onChange(key_, this, [this] { refresh(); });
    refresh();
}

QString LocationRow::stored() const {
    return QString::fromStdString(defaults_.store().string(key_).value_or(std::string()));
}

QString LocationRow::shownPath() const {
    QString path = stored();
    return path.isEmpty() ? fallback() : path;
}

void LocationRow::choose() {
    // Calling an empty std::function would throw, so a row without a chooser behaves as if the
    // dialog had been cancelled.
    std::optional<QString> chosen = chooser_ ? chooser_(this, shownPath()) : std::nullopt;
    // Kept exactly as chosen: the path is only ever handed on as one argument, never to a shell.
    if (chosen && !chosen->isEmpty())
        defaults_.store().set(key_, chosen->toStdString());
    refresh();
}

void LocationRow::refresh() {
    QString path = stored();
    path_->setElidedText(path.isEmpty() ? fallback() : path);
    path_->setTone(path.isEmpty() ? SettingsLabel::Tone::secondary : SettingsLabel::Tone::primary);
    reset_->setVisible(!path.isEmpty());
    // Asks for the fallback at each refresh, so the help names the directory it yields at that
    // moment.
    hoverHelp(reset_, QStringLiteral("Back to ") + fallback());
}

} // namespace corvanta
