#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor <ranges>
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"
#include "DashboardFeature/Schedules/ScheduledPromptText.h"
#endif

#include <QWidget>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QToolButton;

namespace corvanta {

class UserDefaults;

// One prompt on the schedules page: its switch, name, prompt text, summary, run status and next run,
// and the buttons that edit and delete it. It shows what it is given and reports presses; the page
// decides what they do.
class ScheduledPromptRow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* editHelp = "Edit this prompt and its schedule";
    static constexpr const char* deleteHelp =
        "Remove this schedule; existing sessions and worktrees are kept";

    explicit ScheduledPromptRow(const UserDefaults& defaults, QWidget* parent = nullptr);

    void display(const ScheduledPrompt& prompt, const ScheduledPromptText::RowStatus& status);
    const std::string& promptID() const { return id_; }
    void applyFonts();

    QCheckBox* enabledSwitch() const { return switch_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* promptLabel() const { return text_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* statusLine() const { return statusLine_; }
    QLabel* statusIcon() const { return statusIcon_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* nextLabel() const { return next_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }
    // The full texts behind the shortened name and prompt labels.
    QString fullName() const;
    QString fullPrompt() const;

signals:
    void switched(bool isEnabled);
    void editPressed();
    void deletePressed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    const UserDefaults& defaults_;
    std::string id_;
    ScheduledPromptText::RowStatus shown_{};
    QCheckBox* switch_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* next_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* delete_ = nullptr;
    QFrame* divider_ = nullptr;
};

} // namespace corvanta
