#pragma once

#include "CorvantaUI/Foundation/NotificationPreferences.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QPushButton;
class QToolButton;

namespace corvanta {

class CompletionSound;
class ObservableDefaults;

// Asks the user for a sound file, starting in `start`; none when cancelled.
using SoundFileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

// The sound of one agent event: the installed sounds, "None", and a custom file when one is chosen.
// Every choice is stored under the event's sound key and heard at once.
class SoundPicker : public QWidget {
    Q_OBJECT
public:
    SoundPicker(NotificationPreferences::Event event, ObservableDefaults& defaults, CompletionSound& sound,
                SoundFileChooser chooser, QWidget* parent = nullptr);

    QComboBox* picker() const { return picker_; }
    QToolButton* playButton() const { return play_; }
    QPushButton* chooseButton() const { return choose_; }
    int generation() const { return generation_; }

    // The sound the event plays now: the stored path, or the default when nothing is stored.
    QString selection() const;
    // Stores the path, re-reads the entries and plays it.
    void select(const QString& path);
    // Runs the file choice; a cancelled one changes nothing.
    void chooseFile();
    // Re-reads the entries and the selection.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    NotificationPreferences::Event event_;
    ObservableDefaults& defaults_;
    CompletionSound& sound_;
    SoundFileChooser chooser_;
    QComboBox* picker_;
    QToolButton* play_;
    QPushButton* choose_;
    int generation_ = 0;
};

// The desktop's open dialog, limited to audio files.
SoundFileChooser systemSoundFileChooser();

} // namespace corvanta
