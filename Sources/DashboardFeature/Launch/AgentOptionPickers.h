#pragma once

#include "CorvantaDomain/Sessions/AgentChoices.h"
#include "CorvantaDomain/Sessions/AgentKind.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QComboBox;

namespace corvanta {

// A value the pickers edit but do not hold: read and written through the caller's functions.
template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// The row of pickers choosing the agent tool, its model and its reasoning effort. It holds none of
// the three: it edits them through bindings and asks `choices` what a tool offers each time it needs
// to. Whenever the agent changes (and once when built) it replaces a model or an effort the tool does
// not offer with the tool's default.
class AgentOptionPickers : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* agentHelp = "The agent CLI to run";
    static constexpr const char* modelHelp = "The model the agent uses";
    static constexpr const char* effortHelp = "How much reasoning the agent spends";
    static constexpr int markSide = 8;

    AgentOptionPickers(Binding<AgentKind> agent, Binding<std::string> model, Binding<std::string> effort,
                       std::function<AgentChoices(AgentKind)> choices, bool showsAgent,
                       QWidget* parent = nullptr);

    // The bound values changed elsewhere: a changed agent repairs the model and effort, and the
    // pickers show what is bound now.
    void boundValuesChanged();
    // Replaces an unoffered model or effort with the current tool's default.
    void resetUnavailableChoices();

    // Absent while the agent picker is not shown.
    QComboBox* agentPicker() const { return agentPicker_; }
    QComboBox* modelPicker() const { return modelPicker_; }
    QComboBox* effortPicker() const { return effortPicker_; }

    // The agent picker's text for a tool: its name, then a space and its version when known.
    static QString agentTitle(AgentKind agent, const AgentChoices& choices);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    Binding<AgentKind> agent_;
    Binding<std::string> model_;
    Binding<std::string> effort_;
    std::function<AgentChoices(AgentKind)> choices_;
    std::optional<AgentKind> shownAgent_;
    bool rebuilding_ = false;
    QComboBox* agentPicker_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    QComboBox* effortPicker_ = nullptr;
};

} // namespace corvanta
