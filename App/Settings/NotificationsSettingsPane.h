#pragma once

#include "CorvantaUI/Foundation/NotificationPreferences.h"
#include "Settings/SoundPicker.h"

#include <QWidget>
#include <map>

class QCheckBox;
class QLabel;

namespace corvanta {

class CompletionSound;
class ObservableDefaults;

// For each agent event: whether it posts a notification, whether it counts in the badge and which sound
// it plays. Every control writes its key at once; the readers read the keys when the event comes.
class NotificationsSettingsPane : public QWidget {
    Q_OBJECT
public:
    NotificationsSettingsPane(ObservableDefaults& defaults, CompletionSound& sound, SoundFileChooser chooser,
                              QWidget* parent = nullptr);

    QCheckBox* enabledSwitch(NotificationPreferences::Event event) const { return enabled_.at(event); }
    QCheckBox* badgeSwitch(NotificationPreferences::Event event) const { return badge_.at(event); }
    // None for output, which never plays a sound.
    SoundPicker* soundPicker(NotificationPreferences::Event event) const;
    QLabel* icon(NotificationPreferences::Event event) const { return icons_.at(event); }

    // Re-reads every value.
    void refresh();

private:
    ObservableDefaults& defaults_;
    std::map<NotificationPreferences::Event, QCheckBox*> enabled_;
    std::map<NotificationPreferences::Event, QCheckBox*> badge_;
    std::map<NotificationPreferences::Event, SoundPicker*> sounds_;
    std::map<NotificationPreferences::Event, QLabel*> icons_;
};

} // namespace corvanta
