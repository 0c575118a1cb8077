#pragma once

// The schedules page and its editor sheet over a scheduler with a temporary state document and a
// clock moved by hand, a dashboard whose sidebar repositories the test sets, and in-memory defaults.

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Schedules/ScheduledPromptEditor.h"
#include "DashboardFeature/Schedules/ScheduledPromptsView.h"
#include "DashboardFeatureTests/Schedules/ScheduleRig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLocale>
#include <memory>

namespace corvanta::testing {

// What the sheet's pickers offer in these tests: two models and three efforts for Claude, two of
// each for Codex.
inline AgentChoices fixedChoices(AgentKind agent) {
    AgentChoices choices;
    if (agent == AgentKind::claudeCode) {
        choices.models = {"opus", "sonnet"};
        choices.efforts = {"low", "medium", "high"};
        choices.defaultModel = "sonnet";
        choices.defaultEffort = "medium";
    } else {
        choices.models = {"gpt-5", "gpt-5-codex"};
        choices.efforts = {"low", "high"};
        choices.defaultModel = "gpt-5-codex";
        choices.defaultEffort = "high";
    }
    return choices;
}

// Sets the default locale for the life of the value.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~DefaultLocale() { QLocale::setDefault(before_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale before_;
};

struct SchedulesPageRig {
    ScheduleRig schedule;
    std::unique_ptr<DashboardModel> dashboard = schedule.rig.model();
    ObservableDefaults defaults{*schedule.rig.defaults};
    std::unique_ptr<ScheduledPromptsView> view;

    ScheduledPromptsModel& model() { return *schedule.model; }
    std::string repository(const std::string& name) const { return schedule.rig.sandbox / name; }

    // The sidebar lists repositories at these paths.
    void showRepositories(const std::vector<std::string>& paths) {
        std::vector<RepositoryGroup> groups;
        for (const auto& path : paths)
            groups.push_back(RepositoryGroup{Repository{"", path, std::nullopt}, {}, std::nullopt});
        dashboard->setGroups(std::move(groups));
    }
    // A valid prompt of the repository, stored later with `store`.
    ScheduledPrompt prompt(const std::string& name, const std::string& repositoryPath) const {
        auto made = schedule.prompt(name);
        made.repositoryPath = repositoryPath;
        return made;
    }
    void store(const std::vector<ScheduledPrompt>& prompts) {
        view.reset();
        schedule.storeDirectly(prompts);
    }
    ScheduledPromptsView& makeView() {
        view = std::make_unique<ScheduledPromptsView>(model(), *dashboard, defaults);
        view->resize(640, 560);
        return *view;
    }
    // Lets the layouts settle: a shortened label's new height reaches the page a few turns later.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }
    std::vector<std::string> listedNames() const {
        std::vector<std::string> names;
        for (const auto& listed : view->repositoryPrompts())
            names.push_back(listed.name);
        return names;
    }
    std::vector<QString> pickerTexts() const {
        std::vector<QString> texts;
        for (int index = 0; index < view->repositoryPicker()->count(); ++index)
            texts.push_back(view->repositoryPicker()->itemText(index));
        return texts;
    }
};

} // namespace corvanta::testing
