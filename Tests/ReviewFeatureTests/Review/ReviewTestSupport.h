#pragma once

// A review model over a real git client, with its own error log, service status and settings store.

#include "CorvantaData/Git/GitClient.h"
#include "CorvantaData/Processes/FoundationProcessRunner.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ServiceStatus.h"
#include "CorvantaUITests/Support/FakeClock.h"
#include "CorvantaUITests/Support/TestApplication.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::testing {

struct ReviewRig {
    FakeClock clock;
    ErrorLog log;
    ServiceStatus status{log, ServiceStatus::Clock{[this] { return clock.current(); }, clock.scheduler()}};
    InMemoryUserDefaults defaults;
    std::optional<std::string> base;
    std::vector<ReviewThread> fetched;

    ReviewRig() { application(); }
    // The models' service calls run on after a model has gone: they end before the rig and the
    // repository they read, and never while the program exits.
    ~ReviewRig() { serviceThreadPool().waitForDone(30000); }

    std::unique_ptr<ReviewModel>
    model(const std::string& worktreePath,
          std::shared_ptr<ProcessRunner> runner = std::make_shared<FoundationProcessRunner>()) {
        return std::make_unique<ReviewModel>(
            worktreePath, "app", GitClient(std::move(runner), [] { return true; }), [this] { return base; },
            [] { return std::optional<std::string>(); }, [this] { return fetched; },
            [](const std::string&, bool) {}, ReviewModel::Environment{&defaults, &log, &status});
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& entry : log.entries())
            found.push_back(entry.message);
        return found;
    }
};

inline std::vector<std::string> paths(const std::vector<DiffFile>& files) {
    std::vector<std::string> found;
    for (const auto& file : files)
        found.push_back(file.path);
    return found;
}

} // namespace corvanta::testing
