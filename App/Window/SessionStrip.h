#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare>, which the domain values need
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "Window/SessionMarks.h"
#endif

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPropertyAnimation;
class QToolButton;

namespace corvanta {

class InterfaceStyle;

// The thin bar on top of a worktree row's column. For a session: the agent's mark, what the agent is
// doing, the session's name centred over the whole bar and a button that ends the session; its context
// menu asks the terminal to reattach. For a host directory: the directory, and no session controls.
// Either way it ends with the utility toggle when the layout hides the utility pane, and a divider.
// Rebuilt from the row whenever its facts change; it keeps nothing of its own.
class SessionStrip : public QWidget {
    Q_OBJECT
public:
    // What the strip is made from.
    struct Facts {
        std::string path;
        bool isHostDirectory = false;
        std::optional<AgentSession> session;
        bool parksToggle = false; // the layout hides the utility pane: the toggle goes in the strip

        bool operator==(const Facts&) const = default;
    };
    struct Hooks {
        std::function<void(const AgentSession&)> onClose;
        std::function<void(const AgentSession&)> onReattach;
        std::function<QWidget*()> makeToggle;
    };

    static constexpr const char* hostHelp =
        "A directory of your own: this shell runs as you, and no agent runs here";
    static constexpr const char* nameHelp = "The quolt workspace name";
    static constexpr const char* closeHelp =
        "End the session and its workspace now; the worktree and conversation survive for resuming";
    static constexpr int markSide = 15;

    // A strip for a host directory or a row with a session; none for any other row.
    static std::optional<Facts> factsFor(const WorktreeItem& row, bool parksToggle);

    SessionStrip(Facts facts, Hooks hooks, const InterfaceStyle& style, QWidget* parent = nullptr);

    const Facts& facts() const { return facts_; }
    // The context menu of the bar ("Reattach"); none for a host directory.
    QMenu* makeContextMenu(QWidget* parent);
    // The working glyph's endless pulse; none for the other glyphs and for host directories.
    QPropertyAnimation* pulse() const { return pulse_; }
    QWidget* bar() const { return bar_; }
    QLabel* nameLabel() const { return name_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildHost(const InterfaceStyle& style);
    void buildSession(const AgentSession& session, const InterfaceStyle& style);
    QLabel* markLabel(const SessionMark& mark, const char* objectName);
    // Draws the marks in the palette's colours, again after each change of the palette.
    void paintMarks();
    void addToggle();
    void placeName();

    Facts facts_;
    Hooks hooks_;
    QWidget* bar_ = nullptr;
    QLabel* name_ = nullptr;
    QPropertyAnimation* pulse_ = nullptr;
    std::vector<std::pair<QLabel*, SessionMark>> marks_;
    QLabel* hostIcon_ = nullptr;
    QToolButton* close_ = nullptr;
};

} // namespace corvanta
