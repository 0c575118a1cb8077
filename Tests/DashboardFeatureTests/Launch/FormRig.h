#pragma once

// The shared session form over the real dashboard model: real git repositories, the gh stand-in
// answering GitHub, and the user defaults kept in a real file, as the application keeps them.

#include "CorvantaData/Agents/ClaudeCodeRunner.h"
#include "CorvantaData/Agents/CodexRunner.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaDataTests/GitHub/GhStandIn.h"
#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeatureTests/Support/DashboardRig.h"

#include <QCoroFuture>
#include <QFutureInterface>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvanta::testing {

// Submissions as the form handed them over; each start stays under way until released.
struct SubmissionRecorder {
    std::vector<AgentSessionForm::Submission> received;
    std::vector<std::shared_ptr<QFutureInterface<void>>> pending;
    bool holds = false;

    AgentSessionForm::SubmitAction action() {
        return [this](AgentSessionForm::Submission submission) -> QCoro::Task<> {
            received.push_back(std::move(submission));
            if (!holds)
                co_return;
            auto gate = std::make_shared<QFutureInterface<void>>();
            gate->reportStarted();
            pending.push_back(gate);
            auto future = gate->future();
            co_await future;
        };
    }
    void releaseAll() {
        for (auto& gate : pending)
            gate->reportFinished();
        pending.clear();
    }
};

struct FormRig {
    DashboardRig rig;
    Repository app = rig.makeRepository("app");
    Repository other = rig.makeRepository("other");
    GhStandIn gh;
    std::string defaultsPath = rig.sandbox / "config/Corvanta/defaults.json";
    FileUserDefaults file{defaultsPath};
    ObservableDefaults defaults{file};
    std::unique_ptr<DashboardModel> model;

    // A form's listings run on workers and resume on the event loop: they end, and their last
    // continuations run, before the model and the files they use go.
    ~FormRig() {
        serviceThreadPool().waitForDone(60000);
        QCoreApplication::processEvents();
    }

    FormRig() {
        // The user recorded where "app" comes from on GitHub; "other" has no recorded origin.
        rig.sandbox.git(app.path, {"remote", "add", "origin", "https://github.com/acme/app.git"});
        rig.sandbox.record(app.path);
        auto service = rig.service();
        service.github = gh.client();
        service.runners = {std::make_shared<ClaudeCodeRunner>(), std::make_shared<CodexRunner>()};
        model = rig.model(service);
    }

    std::unique_ptr<AgentSessionForm> form(std::optional<Repository> repository,
                                           std::optional<std::string> worktreePath,
                                           AgentSessionForm::SubmitAction onSubmit = {},
                                           std::function<void(PromptSource)> onSourceChange = {}) {
        return std::make_unique<AgentSessionForm>(
            *model, defaults, std::move(repository), std::move(worktreePath), QStringLiteral("Start agent"),
            QStringLiteral("Start it"), std::move(onSourceChange), std::move(onSubmit));
    }

    // The defaults file as it is on disk now.
    Json stored() const {
        std::ifstream in(defaultsPath);
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }
    void choose(const std::string& model, const std::string& effort) {
        file.set(AgentSessionForm::agentModelKey, UserDefaults::Value(model));
        file.set(AgentSessionForm::agentEffortKey, UserDefaults::Value(effort));
    }
    // Offers of an agent that both lists hold, for choosing a valid model and effort.
    AgentChoices offers(AgentKind agent) const { return model->launchChoices(agent); }

    static std::string issueList(const std::vector<std::pair<int, std::string>>& issues) {
        Json rows = Json::array();
        for (const auto& [number, title] : issues)
            rows.push_back(Json{{"number", number}, {"title", title}});
        return rows.dump();
    }
    static std::vector<std::string> issueListArguments() {
        return {"issue", "list", "--state", "open", "--json", "number,title", "--limit", "50"};
    }
};

} // namespace corvanta::testing
