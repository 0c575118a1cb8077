#pragma once

#ifndef Q_MOC_RUN
#include "CorvantaDomain/Sessions/AgentChoices.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#endif

#include <QWidget>
#include <functional>

class QLabel;

namespace corvanta {

class AgentOptionPickers;
class ObservableDefaults;

// The model and effort one agent reviews with, stored under that agent's review keys; the pickers
// replace a stored value the agent no longer offers with its default whenever they are shown.
class ReviewAgentSettings : public QWidget {
    Q_OBJECT
public:
    ReviewAgentSettings(AgentKind agent, std::function<AgentChoices(AgentKind)> choices,
                        ObservableDefaults& defaults, QWidget* parent = nullptr);

    AgentKind agent() const { return agent_; }
    AgentOptionPickers* pickers() const { return pickers_; }
    QLabel* header() const { return header_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AgentKind agent_;
    QLabel* header_;
    AgentOptionPickers* pickers_;
};

} // namespace corvanta
