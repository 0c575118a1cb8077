#pragma once

// The whole window over a temporary home, with worktree rows of real folders (so the dashboard's own
// readings keep them), shells that start a quiet zsh, and browser pages on one web profile for the
// whole test executable (`browserTestProfile`).

#include "AppTests/Support/AppRig.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "SessionFeatureTests/Browser/BrowserTestSupport.h"
#include "Shell/AppDependencies.h"
#include "Utility/UtilityPane.h"
#include "Window/MainWindow.h"
#include "Window/RootView.h"

#include <QWebEngineProfile>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvanta::testing {

class UtilityWindow : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CorvantaApp>(rig.environment);
        errorLog().clear(); // the log is the process's own
        errorLog().markRead();
        auto* pane = utility();
        pane->browserProfile = []() -> QWebEngineProfile& { return browserTestProfile(); };
        // A quiet prompt, and none of the account's own start files.
        std::filesystem::create_directories(rig.home / "zsh");
        std::ofstream(rig.home / "zsh/.zshrc") << "PS1='$ '\nunsetopt PROMPT_SP\n";
        pane->shellEnvironment = [this] {
            auto environment = app->dependencies().service.shellEnvironment();
            environment["ZDOTDIR"] = rig.home / "zsh";
            return environment;
        };
    }
    void TearDown() override {
        if (opened) {
            window().close();
            ASSERT_TRUE(processEventsUntil([&] { return *view().runningTasks() == 0; }));
        }
        app->dependencies().hookInstallation().waitForFinished();
    }

    void open(int width = 1400) {
        window().resize(width, 800);
        window().show();
        opened = true;
        ASSERT_TRUE(processEventsUntil([&] { return dashboard().hasLoaded(); }));
    }

    // A worktree row of the repository "rocket" in a real folder named after the branch. The folders
    // exist, so the dashboard's own readings keep the row.
    WorktreeItem row(const std::string& branch) {
        auto path = rig.home / ("worktrees/" + branch);
        std::filesystem::create_directories(path);
        std::filesystem::create_directories(rig.home / "rocket");
        WorktreeItem item;
        item.worktree = Worktree{"rocket", rig.home / "rocket", branch, path, false};
        return item;
    }
    void list(std::vector<WorktreeItem> items) {
        RepositoryGroup group;
        group.repository = Repository{"rocket", rig.home / "rocket", std::nullopt};
        group.items = std::move(items);
        group.defaultBranch = "main";
        dashboard().setGroups({group});
    }
    void setTab(const std::string& name) { defaults().set(UtilityTabTarget::key, name); }
    std::string tab() { return defaults().string(UtilityTabTarget::key).value_or(""); }

    MainWindow& window() { return app->mainWindow(); }
    RootView& view() { return window().rootView(); }
    UtilityPane* utility() { return view().utilityView(); }
    DashboardModel& dashboard() { return *app->dependencies().dashboard; }
    UserDefaults& defaults() { return *app->dependencies().defaults; }
    ErrorLog& errorLog() { return app->dependencies().errorLog; }

    AppRig rig;
    std::unique_ptr<CorvantaApp> app;
    bool opened = false;
};

} // namespace corvanta::testing
