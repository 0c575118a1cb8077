/*
 * Builds a row for one event's sound: a list to pick from, a play button and a button for choosing
 * a file. The stored setting is the single source of truth. Picking an entry or a file goes
 * through select(), which writes the setting, and refresh() then rebuilds the list from what is
 * stored, as it also does when the setting changes elsewhere. The file dialog comes in as a
 * function, so the widget works with whichever chooser it is given.
 */
#include "Settings/SoundPicker.h"

#include "CorvantaUI/Foundation/CompletionSound.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <filesystem>

namespace corvanta {

namespace {

// Where the file choice starts: the desktop's system sound folder.
const QString soundFolder = QStringLiteral("/usr/share/sounds");

// Lists folders and the files playback accepts by name.
class AudioFilesOnly : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Without a file system model as its source the filter can't tell folders from files, so
        // it lets every row through.
        if (!files)
            return true;
        QModelIndex index = files->index(row, 0, parent);
        // Folders stay listed whatever their name, or the user could not browse into them.
        return files->isDir(index) || CompletionSound::isAudioFileName(files->fileName(index).toStdString());
    }
};

} // namespace

SoundPicker::SoundPicker(NotificationPreferences::Event event, ObservableDefaults& defaults,
                         CompletionSound& sound, SoundFileChooser chooser, QWidget* parent)
    : QWidget(parent), event_(event), defaults_(defaults), sound_(sound), chooser_(std::move(chooser)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Sound"));
    picker_ = new QComboBox;
    picker_->setToolTip(
        QStringLiteral("Played on this event whether or not banners may show; None is silence"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    title->setBuddy(picker_);
    play_ = new QToolButton;
    play_->setAutoRaise(true);
    play_->setIcon(SymbolIcons::icon("play.circle", palette().color(QPalette::WindowText)));
    play_->setAccessibleName(QStringLiteral("Play the selected sound"));
    play_->setToolTip(QStringLiteral("Play the selected sound"));
    choose_ = new QPushButton(QStringLiteral("Choose File…"));
    choose_->setToolTip(QStringLiteral("Any audio file playback accepts"));
    row->addWidget(title);
    row->addWidget(picker_, 1);
    row->addWidget(play_);
    row->addWidget(choose_);

    // The combo box sends activated only for a user's choice, so the index set in refresh() never
    // comes back here to store and play a sound. It is also sent when the current entry is picked
    // again, which replays it.
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { select(picker_->itemData(index).toString()); });
    connect(play_, &QToolButton::clicked, this, [this] { sound_.play(selection().toStdString()); });
    connect(choose_, &QPushButton::clicked, this, [this] { chooseFile(); });
    if (auto key = NotificationPreferences::soundKey(event_))
        defaults_.onChange(*key, this, [this] { refresh(); });
    refresh();
}

QString SoundPicker::selection() const {
    return QString::fromStdString(NotificationPreferences::sound(defaults_.store(), event_));
}

void SoundPicker::select(const QString& path) {
    // An event without a sound key stores nothing; refresh() then puts the list back to what
    // selection() reports, though the picked path is still played.
    if (auto key = NotificationPreferences::soundKey(event_))
        defaults_.store().set(*key, path.toStdString());
    ++generation_;
    refresh();
    // An empty or unplayable path plays nothing, and nothing is shown about it.
    sound_.play(path.toStdString());
}

void SoundPicker::chooseFile() {
    // Calling an empty std::function would throw.
    if (!chooser_)
        return;
    std::optional<QString> chosen = chooser_(this, soundFolder);
    // An empty path must stop here: passed on to select(), it would be stored as the choice of
    // None.
    if (!chosen || chosen->isEmpty())
        return;
    select(*chosen);
}

void SoundPicker::refresh() {
    QSignalBlocker blocker(picker_);
    picker_->clear();
    picker_->addItem(QStringLiteral("None"), QString());
    QString current = selection();
    bool installed = false;
    for (const auto& sound : sound_.systemSounds()) {
        QString path = QString::fromStdString(sound.path);
        picker_->addItem(QString::fromStdString(sound.name), path);
        installed = installed || path == current;
    }
    // A stored path outside the installed sounds gets its own last entry, named by its file:
    // "/tmp/ding.wav" shows as "ding.wav" and keeps the full path as its data.
    if (!current.isEmpty() && !installed)
        picker_->addItem(QString::fromStdString(std::filesystem::path(current.toStdString()).filename()),
                         current);
    // findData gives -1 when nothing matches, which max turns into 0, the "None" entry.
    picker_->setCurrentIndex(std::max(0, picker_->findData(current)));
    play_->setEnabled(!current.isEmpty());
}

void SoundPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The mark takes the text colour of the appearance.
    if (event->type() == QEvent::PaletteChange)
        play_->setIcon(SymbolIcons::icon("play.circle", palette().color(QPalette::WindowText)));
}

SoundFileChooser systemSoundFileChooser() {
    return [](QWidget* parent, const QString& start) -> std::optional<QString> {
        QFileDialog dialog(parent, QStringLiteral("Choose a Sound"), start);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The proxy model works only with Qt's own dialog, so this is set before the proxy is
        // installed.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setProxyModel(new AudioFilesOnly(&dialog));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        QString path = dialog.selectedFiles().constFirst();
        // A name typed into the dialog bypasses the filtered list, so the result is checked again.
        if (!CompletionSound::isAudioFileName(path.toStdString()))
            return std::nullopt;
        return path;
    };
}

} // namespace corvanta
