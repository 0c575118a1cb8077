#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor <ranges>
#include "CorvantaDomain/Schedules/ScheduledPrompt.h"
#endif

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class DashboardModel;
class ObservableDefaults;
class ScheduledPromptEditor;
class ScheduledPromptRow;
class ScheduledPromptsModel;

// The settings page of the scheduled prompts of one repository at a time: choose the repository,
// add a prompt, switch prompts on and off, edit them in the editor sheet and delete them, and see
// each one's next run, last start and last error. Every change goes through the scheduler; the page
// keeps only the chosen repository, in the user defaults. It redraws whenever the scheduler, the
// sidebar's repositories or the chosen repository change, and runs no timer of its own.
class ScheduledPromptsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* repositoryKey = "scheduledRepositoryPath";
    static constexpr const char* agentKindKey = "agentKind";
    static constexpr const char* chooseRepositoryTitle = "Choose a repository";
    static constexpr const char* addHelp = "Schedule a new prompt in this repository";
    static constexpr const char* noteText =
        "Runs while Corvanta is open. Reopening or waking runs each overdue prompt once.";
    static constexpr const char* emptyTitle = "No scheduled prompts";
    static constexpr const char* emptyDescription = "Choose a repository and add a prompt to run regularly.";
    static constexpr int minimumPageHeight = 480;

    ScheduledPromptsView(ScheduledPromptsModel& model, DashboardModel& dashboard,
                         ObservableDefaults& defaults, QWidget* parent = nullptr);
    ~ScheduledPromptsView() override;

    // The chosen repository; empty when none is.
    std::string repositoryPath() const;
    void setRepositoryPath(const std::string& path);
    // What the picker offers and what the list shows, as of now.
    std::vector<std::string> repositoryPaths() const;
    std::vector<ScheduledPrompt> repositoryPrompts() const;

    // Opens the editor sheet on a new prompt of the chosen repository.
    void addPrompt();
    // Opens the editor sheet on a copy of the prompt.
    void editPrompt(const ScheduledPrompt& prompt);
    // The prompt in the editor sheet, while the sheet is up.
    const std::optional<ScheduledPrompt>& editing() const { return editing_; }
    ScheduledPromptEditor* editor() const { return editor_; }

    QComboBox* repositoryPicker() const { return picker_; }
    QToolButton* addButton() const { return add_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* emptyPanel() const { return empty_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The rows, top to bottom.
    std::vector<ScheduledPromptRow*> rows() const;
    ScheduledPromptRow* row(const std::string& promptID) const;

    // Reads the models again and redraws.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();
    void applyFonts();
    void applyColours();
    void refreshPicker(const std::vector<std::string>& paths, const std::string& chosen);
    void refreshRows(const std::vector<ScheduledPrompt>& listed);
    ScheduledPromptRow* makeRow();
    const ScheduledPrompt* stored(const std::string& promptID) const;
    void switchPrompt(const std::string& promptID, bool isEnabled);
    void deletePrompt(const std::string& promptID);
    void openEditor(ScheduledPrompt prompt);

    QPointer<ScheduledPromptsModel> model_;
    QPointer<DashboardModel> dashboard_;
    ObservableDefaults& defaults_;
    std::optional<ScheduledPrompt> editing_;
    QPointer<ScheduledPromptEditor> editor_;
    // The picker's entries as last built, with whether the "choose" entry led them.
    std::vector<std::string> pickerPaths_;
    bool pickerChooses_ = false;
    bool refreshing_ = false;

    QComboBox* picker_ = nullptr;
    QToolButton* add_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* error_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listArea_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    std::map<std::string, ScheduledPromptRow*> rows_;
    std::vector<std::string> order_;
};

} // namespace corvanta
