/*
 * Binds a pair of model and effort pickers to the review keys of one agent. The pickers hold no
 * link to the store themselves: they get read and write functions, and boundValuesChanged() tells
 * them that a value behind those functions may have changed. That call comes from the store's
 * change callbacks and from each showing of the widget.
 */
#include "Settings/ReviewAgentSettings.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "Settings/SettingsLabel.h"

#include <QVBoxLayout>

namespace corvanta {

ReviewAgentSettings::ReviewAgentSettings(AgentKind agent, std::function<AgentChoices(AgentKind)> choices,
                                         ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), agent_(agent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    std::string_view name = displayName(agent);
    header_ = makeSettingsHeader(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    column->addWidget(header_);

    UserDefaults& store = defaults.store();
    std::string modelKey = AppSettings::reviewModelKey(agent);
    std::string effortKey = AppSettings::reviewEffortKey(agent);
    // Returns a reader that owns its copy of the key, so it stays valid after the constructor's
    // strings are gone; the store is held by reference.
    auto text = [&store](const std::string& key) {
        return [&store, key] { return store.string(key).value_or(""); };
    };
    auto write = [&store](const std::string& key) {
        return [&store, key](std::string value) { store.set(key, std::move(value)); };
    };
    // The first binding reports this agent and ignores writes, so the pickers cannot switch the
    // section to another agent.
    pickers_ = new AgentOptionPickers({[agent] { return agent; }, [](AgentKind) {}},
                                      {text(modelKey), write(modelKey)}, {text(effortKey), write(effortKey)},
                                      std::move(choices), false);
    pickers_->setContentsMargins(12, 0, 0, 12);
    column->addWidget(pickers_);

    // The local-review configuration edits the same keys; each shows the other's changes.
    defaults.onChange(modelKey, this, [this] { pickers_->boundValuesChanged(); });
    defaults.onChange(effortKey, this, [this] { pickers_->boundValuesChanged(); });
}

void ReviewAgentSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Unavailable choices are replaced before the pickers are told to update, so they show the
    // values left after the replacement.
    pickers_->resetUnavailableChoices();
    pickers_->boundValuesChanged();
}

} // namespace corvanta
