/*
 * Drives the notifications page against a JSON defaults file in a temporary home, with playback
 * replaced by a recorder and the file dialog by a callback. The fixture lays out a small sound
 * folder, and make() builds a page over the shared store, so a second make() stands for opening
 * the page again. Tests usually seed keys before make(), because the page must show what is stored
 * when it is built. They then work the widgets and compare the store and the list from played()
 * with what the user did.
 */
#include "AppTests/Support/AppRig.h"
#include "AppTests/Support/WindowPictures.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaUI/Foundation/CompletionSound.h"
#include "CorvantaUI/Foundation/NotificationPreferences.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/NotificationsSettingsPane.h"
#include "Settings/SoundPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace corvanta::testing {
namespace {

using Event = NotificationPreferences::Event;

// Records every path handed to it and plays nothing.
class RecordingPlayer : public SoundPlayer {
public:
    // The lock pairs with the one in paths(), so a sound may be started on another thread than the
    // one that checks. Returning null means there is no playing sound to hold or stop.
    std::unique_ptr<Playing> start(const std::string& path) override {
        std::lock_guard lock(mutex);
        started.push_back(path);
        return nullptr;
    }
    // Returns a copy made under the lock, so the caller can compare it while further starts are
    // recorded.
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex);
        return started;
    }

    std::mutex mutex;
    std::vector<std::string> started;
};

// The parent folders are made first because an ofstream does not create them. Four bytes are
// enough content, as the recorder takes the path and reads nothing. An existing file is
// overwritten.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "RIFF";
}

class NotificationsPane : public ::testing::Test {
protected:
    // The application has to exist before any widget is made. The members are already built when
    // this body runs, so soundsFolder() can use home. notes.txt is there to be left out: the
    // expected picker entries name the two .oga files and not it.
    NotificationsPane() {
        testApplication();
        touch(soundsFolder() / "complete.oga");
        touch(soundsFolder() / "bell.oga");
        touch(soundsFolder() / "notes.txt");
    }

    std::filesystem::path soundsFolder() const { return home / "data/sounds"; }

    // The dialog callback captures the fixture, so a pane must not outlive it. Panes made in one
    // test share the store and the sound.
    std::unique_ptr<NotificationsSettingsPane> make() {
        auto pane = std::make_unique<NotificationsSettingsPane>(observable, sound,
                                                                [this](QWidget*, const QString& start) {
                                                                    // The proposed start folder is logged even when the
                                                                    // answer is empty, which is how a cancelled dialog
                                                                    // is played out.
                                                                    starts.push_back(start);
                                                                    return answer;
                                                                });
        pane->resize(620, 520);
        pane->show();
        return pane;
    }

    // Draining comes before reading, so that a start still under way is not missed. The list is
    // cumulative over the test: a second play of the same sound shows up as a second equal path.
    std::vector<std::string> played() {
        sound.drain();
        return player->paths();
    }

    static QStringList entries(const SoundPicker& picker) {
        QStringList names;
        for (int index = 0; index < picker.picker()->count(); ++index)
            names << picker.picker()->itemText(index);
        return names;
    }

    // The order of these members matters: store writes inside home, observable wraps store, and
    // sound takes player and a callback that uses home. Destruction runs backwards, so the folder
    // goes after everything that uses it.
    TemporaryDirectory home;
    FileUserDefaults store{home / "defaults.json"};
    ObservableDefaults observable{store};
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    CompletionSound sound{player, [this] { return std::vector<std::string>{soundsFolder()}; }};
    std::optional<QString> answer;
    std::vector<QString> starts;
};

TEST_F(NotificationsPane, AFreshInstallationHasEverySwitchOnAndTheDefaultSounds) {
    auto pane = make();
    for (Event event : NotificationPreferences::allCases) {
        EXPECT_TRUE(pane->enabledSwitch(event)->isChecked());
        EXPECT_TRUE(pane->badgeSwitch(event)->isChecked());
        EXPECT_EQ(pane->badgeSwitch(event)->text(), "Count in the badge");
    }
    EXPECT_EQ(pane->enabledSwitch(Event::done)->text(), "Agent finished");
    EXPECT_EQ(pane->enabledSwitch(Event::blocked)->text(), "Agent needs input");
    EXPECT_EQ(pane->enabledSwitch(Event::output)->text(), "Agent output");
    EXPECT_EQ(pane->icon(Event::output)->toolTip(), "The sidebar's unread dot");
    // Output has no sound, hence no picker. Tests that walk the sound pickers therefore name done
    // and blocked instead of using allCases.
    EXPECT_EQ(pane->soundPicker(Event::output), nullptr);
    // The desktop's defaults are not in the temporary sound folder, so each shows as its own entry.
    SoundPicker& done = *pane->soundPicker(Event::done);
    EXPECT_EQ(entries(done), (QStringList{"None", "bell", "complete", "complete.oga"}));
    // The entry's text is a short name, while its data carries the full path that is stored.
    // Comparing the data proves that the right file is selected and not just one with the same
    // name.
    EXPECT_EQ(done.picker()->currentData().toString().toStdString(),
              NotificationPreferences::defaultSound(Event::done));
    EXPECT_TRUE(done.playButton()->isEnabled());
    for (const char* key :
         {"notifyFinished", "badgeDone", "completionSound", "needsInputSound", "badgeOutput"})
        EXPECT_FALSE(store.contains(key)) << key << ": showing the page stores nothing";
}

struct SwitchCase {
    const char* name;
    std::optional<UserDefaults::Value> stored;
    bool shown;
};

// Runs all events, both switches and three stored states. An absent key must read as on, so
// \"off\" has to be stored as an explicit false.
TEST_F(NotificationsPane, SwitchesReadTheirKeysAndWriteTheBoolAtOnce) {
    const SwitchCase cases[] = {
        {"absent", std::nullopt, true},
        {"true", true, true},
        {"false", false, false},
    };
    for (Event event : NotificationPreferences::allCases) {
        for (bool badge : {false, true}) {
            std::string key =
                badge ? NotificationPreferences::badgeKey(event) : NotificationPreferences::enabledKey(event);
            for (const auto& item : cases) {
                SCOPED_TRACE(key + " " + item.name);
                store.set(key, item.stored);
                // The pane is made after the key is set, so the check covers what a newly opened
                // page reads. For the stored false: the box starts off, the first click stores
                // true and the second stores false again.
                auto pane = make();
                QCheckBox* box = badge ? pane->badgeSwitch(event) : pane->enabledSwitch(event);
                EXPECT_EQ(box->isChecked(), item.shown);
                box->click();
                ASSERT_TRUE(store.contains(key));
                EXPECT_EQ(store.boolean(key), !item.shown);
                // Turning it back on stores true; the key is never removed.
                box->click();
                ASSERT_TRUE(store.contains(key));
                EXPECT_EQ(store.boolean(key), item.shown);
                // Leaves no value behind for the cases that follow.
                store.remove(key);
            }
        }
    }
}

// The usual count is 3: None, bell and complete. A stored path outside the sound folder adds one
// entry of its own, which makes 4.
struct SoundCase {
    const char* name;
    std::optional<std::string> stored; // "@" stands for the sound folder
    const char* shown;                 // the selected entry's text
    bool playEnabled;
    int count; // entries in the picker
};

// An empty string means silence and turns the play button off. A missing custom file keeps the
// button on, because the page shows the stored path without judging the file. Its entry keeps the
// extension, unlike the installed sounds.
TEST_F(NotificationsPane, SoundPickersShowTheStoredSoundForEachEvent) {
    std::string folder = soundsFolder();
    const SoundCase cases[] = {
        {"installed", folder + "/bell.oga", "bell", true, 3},
        {"none", "", "None", false, 3},
        {"custom missing file", "/nowhere/Chime Long.wav", "Chime Long.wav", true, 4},
    };
    for (Event event : {Event::done, Event::blocked}) {
        // soundKey() gives an optional. Dereferencing it relies on this loop visiting just the
        // events that have a sound.
        std::string key = *NotificationPreferences::soundKey(event);
        for (const auto& item : cases) {
            SCOPED_TRACE(key + " " + item.name);
            store.set(key, item.stored);
            auto pane = make();
            SoundPicker& picker = *pane->soundPicker(event);
            EXPECT_EQ(picker.picker()->currentText().toStdString(), item.shown);
            EXPECT_EQ(picker.playButton()->isEnabled(), item.playEnabled);
            EXPECT_EQ(picker.picker()->count(), item.count);
        }
        store.remove(key);
    }
}

TEST_F(NotificationsPane, ChoosingNoneStoresSilenceAndTheDefaultDoesNotComeBack) {
    auto pane = make();
    SoundPicker& picker = *pane->soundPicker(Event::blocked);
    // QComboBox emits activated for a user's pick and not for setCurrentIndex(), so the test emits
    // it directly. The signal does not move the selection by itself, so the later check for
    // \"None\" shows that the page followed the store.
    picker.picker()->activated(0);
    // Silence is stored as an empty string and not by removing the key, since an absent key means
    // the default sound.
    EXPECT_EQ(store.string("needsInputSound"), std::optional<std::string>(""));
    EXPECT_FALSE(picker.playButton()->isEnabled());
    EXPECT_EQ(picker.picker()->currentText(), "None");
    EXPECT_EQ(picker.generation(), 1);
    auto again = make();
    EXPECT_EQ(again->soundPicker(Event::blocked)->picker()->currentText(), "None");
    EXPECT_TRUE(played().empty());
    // The other event keeps its default.
    EXPECT_FALSE(store.contains("completionSound"));
}

TEST_F(NotificationsPane, EveryChoiceIsStoredAndHeardAndPlayHandsTheStoredPathToThePlayer) {
    auto pane = make();
    SoundPicker& picker = *pane->soundPicker(Event::done);
    int bell = picker.picker()->findText("bell");
    // findText() gives -1 when nothing matches, and going on with that index would test nothing
    // useful.
    ASSERT_GE(bell, 0);
    picker.picker()->activated(bell);
    std::string bellPath = soundsFolder() / "bell.oga";
    EXPECT_EQ(store.string("completionSound"), bellPath);
    EXPECT_EQ(played(), std::vector<std::string>{bellPath});
    picker.playButton()->click();
    // One path comes from making the choice and the second from the play button.
    EXPECT_EQ(played(), (std::vector<std::string>{bellPath, bellPath}));
}

TEST_F(NotificationsPane, AChosenFileAddsOneCustomEntryUntilAnInstalledSoundIsChosen) {
    auto pane = make();
    SoundPicker& picker = *pane->soundPicker(Event::done);
    std::filesystem::path custom = home / "elsewhere/My Tone.v2.wav";
    touch(custom);

    // An empty answer plays the cancelled dialog first, while the key is still absent, so any
    // write would show.
    answer.reset();
    picker.chooseButton()->click();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], "/usr/share/sounds");
    EXPECT_FALSE(store.contains("completionSound")) << "a cancelled choice changes nothing";

    answer = QString::fromStdString(custom);
    picker.chooseButton()->click();
    EXPECT_EQ(store.string("completionSound"), custom.string());
    EXPECT_EQ(picker.picker()->currentText(), "My Tone.v2.wav");
    EXPECT_EQ(entries(picker), (QStringList{"None", "bell", "complete", "My Tone.v2.wav"}));
    EXPECT_EQ(played(), std::vector<std::string>{custom.string()});

    picker.picker()->activated(picker.picker()->findText("complete"));
    // The custom entry exists just while its path is the stored one. Choosing an installed sound
    // drops it, and the list goes from four entries back to three.
    EXPECT_EQ(entries(picker), (QStringList{"None", "bell", "complete"}));
    EXPECT_EQ(store.string("completionSound"), (soundsFolder() / "complete.oga").string());
}

// Opening a FIFO without a writer blocks the reader, and /dev/zero has no end. The recorder notes
// any path it is given, so an empty list means these paths were stopped before they reached the
// player.
TEST_F(NotificationsPane, AStoredFifoOrDeviceOrMissingFilePlaysNothingAndNeverBlocks) {
    std::filesystem::path fifo = std::string(home / "pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::string path : {fifo.string(), std::string("/dev/zero"), std::string(home / "gone.wav")}) {
        SCOPED_TRACE(path);
        store.set("completionSound", path);
        auto pane = make();
        SoundPicker& picker = *pane->soundPicker(Event::done);
        // The button depends on a path being stored, not on the file behind it, so the click
        // really goes through the sound code.
        EXPECT_TRUE(picker.playButton()->isEnabled());
        picker.playButton()->click();
        EXPECT_TRUE(played().empty());
    }
}

TEST_F(NotificationsPane, Pictures) {
    // One switch off and one sound set to None, so that the picture shows these states beside the
    // defaults.
    store.set("notifyOutput", false);
    store.set("needsInputSound", "");
    auto pane = make();
    savePictures(*pane, "settings-notifications");
}

} // namespace
} // namespace corvanta::testing
