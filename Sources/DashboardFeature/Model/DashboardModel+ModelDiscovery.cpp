#include "DashboardFeature/Model/DashboardModel.h"

#include <QFutureWatcher>

namespace corvanta {

namespace {

// One agent tool's answer: its listing stamp, and its models when it was asked and gave some.
struct DiscoveryAnswer {
    AgentKind agent = AgentKind::claudeCode;
    std::optional<std::string> stamp;
    std::optional<std::vector<std::string>> models;
};

DiscoveryAnswer askTool(const SessionService& service, AgentKind agent,
                        const std::optional<std::string>& storedStamp) {
    DiscoveryAnswer answer{agent, service.modelListingStamp(agent), std::nullopt};
    // An unchanged stamp means the tool would list what is stored already.
    if (answer.stamp && storedStamp && *answer.stamp == *storedStamp)
        return answer;
    answer.models = service.discoverModels(agent);
    return answer;
}

} // namespace

void DashboardModel::restoreDiscoveredModels() {
    auto record = store_.load();
    auto models = discoveredModels_;
    for (const auto& [key, list] : record.discoveredModels) {
        auto agent = agentKindFromRawValue(key);
        // A tool that no longer lists its models offers its own list again.
        if (agent && service_.reportsModels(*agent))
            models[*agent] = list;
    }
    setDiscoveredModels(std::move(models));
}

void DashboardModel::readModelNames() {
    auto names = modelNames_;
    for (auto agent : allAgentKinds)
        if (auto known = service_.modelNames(agent); !known.empty())
            names[agent] = std::move(known);
    setModelNames(std::move(names));
}

QCoro::Task<> DashboardModel::discoverModels() {
    auto storedStamps = store_.load().discoveredModelsVersion;
    std::vector<DiscoveryAnswer> persisting;

    // Every tool is asked at once; each answer is applied on the main thread as it arrives.
    auto answered = identity_.suspend([&](std::function<void()> resume) {
        auto remaining = std::make_shared<std::size_t>(allAgentKinds.size());
        for (auto agent : allAgentKinds) {
            std::optional<std::string> stored;
            if (auto found = storedStamps.find(std::string(rawValue(agent))); found != storedStamps.end())
                stored = found->second;
            auto future = detail::startOnWorker(
                [service = service_, agent, stored] { return askTool(service, agent, stored); });
            // A child of the model: gone with it, and then the waiting code is never resumed.
            auto* watcher = new QFutureWatcher<detail::Outcome<DiscoveryAnswer>>(this);
            connect(watcher, &QFutureWatcherBase::finished, watcher,
                    [this, watcher, future, agent, remaining, resume, &persisting] {
                        watcher->deleteLater();
                        auto outcome = future.result();
                        DiscoveryAnswer answer{agent, std::nullopt, std::nullopt};
                        try {
                            answer = outcome.take();
                        } catch (...) {
                            // A tool that cannot be asked answers nothing.
                        }
                        if (answer.stamp) {
                            // A stamp starting with "#" carries no version.
                            auto version = answer.stamp->substr(0, answer.stamp->find('#'));
                            if (!version.empty()) {
                                auto versions = installedVersions_;
                                versions[agent] = version;
                                setInstalledVersions(std::move(versions));
                            }
                        }
                        if (answer.models) {
                            auto models = discoveredModels_;
                            models[agent] = *answer.models;
                            setDiscoveredModels(std::move(models));
                            persisting.push_back(std::move(answer));
                        }
                        if (--*remaining == 0)
                            resume();
                    });
            watcher->setFuture(future);
        }
    });
    co_await answered;

    // One write for all tools. Tools without a new list keep their stored list and stamp.
    if (persisting.empty())
        co_return;
    // Off the main thread, in order with the model's other writes; a failed write is dropped.
    writes_->async([store = store_, persisting = std::move(persisting)] {
        store.update([&](AppMetadata& record) {
            for (const auto& answer : persisting) {
                auto key = std::string(rawValue(answer.agent));
                record.discoveredModels[key] = *answer.models;
                // Without a stamp the next run asks the tool again.
                if (answer.stamp)
                    record.discoveredModelsVersion[key] = *answer.stamp;
                else
                    record.discoveredModelsVersion.erase(key);
            }
        });
    });
}

} // namespace corvanta
