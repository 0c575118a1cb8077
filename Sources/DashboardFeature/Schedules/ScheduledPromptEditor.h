#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor <ranges>
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"
#include "CorvantaDomain/Sessions/AgentChoices.h"
#endif

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QTimeEdit;

namespace corvanta {

class AgentOptionPickers;
class ObservableDefaults;
class ScheduledPromptsModel;

// The sheet that creates or edits one scheduled prompt. Every control edits the sheet's own copy;
// only Save hands it to the scheduler, and the sheet closes once the scheduler has stored it. A
// failed write shows the scheduler's message at the bottom and leaves the sheet open.
class ScheduledPromptEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 620;
    static constexpr int promptMinimumLines = 5;
    static constexpr int promptMaximumLines = 10;
    static constexpr const char* monthNote = "Months without this day are skipped.";

    ScheduledPromptEditor(ScheduledPromptsModel& model, std::function<AgentChoices(AgentKind)> choices,
                          ScheduledPrompt prompt, ObservableDefaults& defaults, QWidget* parent = nullptr);
    ~ScheduledPromptEditor() override;

    // The working copy.
    const ScheduledPrompt& prompt() const { return prompt_; }
    bool canSave() const;
    // Hands the working copy to the scheduler and closes when it was stored; does nothing while the
    // copy is not valid.
    void save();

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* promptField() const { return text_; }
    AgentOptionPickers* optionPickers() const { return pickers_; }
    QComboBox* repeatPicker() const { return repeat_; }
    QComboBox* weekdayPicker() const { return weekday_; }
    QComboBox* dayPicker() const { return day_; }
    QLabel* monthNoteLabel() const { return monthNote_; }
    QTimeEdit* timePicker() const { return time_; }
    QLabel* timeZoneLabel() const { return timeZone_; }
    QCheckBox* enabledSwitch() const { return enabled_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildPromptSection();
    QWidget* buildScheduleSection();
    QWidget* buildButtons();
    void applyFonts();
    void applyColours();
    void showSchedule();
    void showError();
    void fitPromptHeight();
    void fitHeight();
    void refreshSave();

    QPointer<ScheduledPromptsModel> model_;
    std::function<AgentChoices(AgentKind)> choices_;
    ScheduledPrompt prompt_;
    ObservableDefaults& defaults_;

    QLineEdit* name_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    AgentOptionPickers* pickers_ = nullptr;
    QComboBox* repeat_ = nullptr;
    QLabel* weekdayTitle_ = nullptr;
    QComboBox* weekday_ = nullptr;
    QLabel* dayTitle_ = nullptr;
    QComboBox* day_ = nullptr;
    QLabel* monthNote_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QLabel* timeZone_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    std::vector<QLabel*> captions_;
    std::vector<QLabel*> headers_;
};

} // namespace corvanta
