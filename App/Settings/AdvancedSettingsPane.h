#pragma once

#include "CorvantaData/Platform/WorkspacePaths.h"
#include "Settings/LocationRow.h"

#include <QWidget>
#include <functional>

class QCheckBox;

namespace corvanta {

class ObservableDefaults;
class SettingsStepper;

// The rarely changed settings: where checkouts and worktrees live, the refresh cadence, keeping the
// computer awake while work runs, and the performance log. Every control writes its key at once.
class AdvancedSettingsPane : public QWidget {
    Q_OBJECT
public:
    AdvancedSettingsPane(ObservableDefaults& defaults, std::function<WorkspacePaths()> paths,
                         DirectoryChooser chooser, QWidget* parent = nullptr);

    LocationRow* repositoriesRow() const { return repositories_; }
    LocationRow* worktreesRow() const { return worktrees_; }
    SettingsStepper* pollStepper() const { return poll_; }
    SettingsStepper* stackStepper() const { return stack_; }
    QCheckBox* sleepSwitch() const { return sleep_; }
    QCheckBox* performanceSwitch() const { return performance_; }
    int logGeneration() const { return logGeneration_; }

    // Re-reads every value.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshPerformanceSwitch();

    ObservableDefaults& defaults_;
    std::function<WorkspacePaths()> paths_;
    LocationRow* repositories_;
    LocationRow* worktrees_;
    SettingsStepper* poll_;
    SettingsStepper* stack_;
    QCheckBox* sleep_;
    QCheckBox* performance_;
    int logGeneration_ = 0;
};

} // namespace corvanta
