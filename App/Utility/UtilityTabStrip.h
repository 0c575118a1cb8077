#pragma once

#include "Utility/UtilityTab.h"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace corvanta {

class ErrorLog;
class ObservableDefaults;
class PlainButton;

// The utility pane's row of tab buttons: one capsule per tab, the selected one tinted, the Messages tab
// with a red count of unread errors, and beside the Shell title the add-shell and close-all-shells
// controls. A button writes only the "utilityTab" user default; whoever shows the tabs follows it.
class UtilityTabStrip : public QWidget {
    Q_OBJECT
public:
    // `onCloseShells` empty: the worktree has no shell and the close-all control is absent.
    UtilityTabStrip(std::function<void()> onOpenShell, std::function<void()> onCloseShells,
                    ObservableDefaults& defaults, ErrorLog& errorLog, QWidget* parent = nullptr);

    void setOnOpenShell(std::function<void()> action) { onOpenShell_ = std::move(action); }
    void setOnCloseShells(std::function<void()> action);

    PlainButton* tabButton(UtilityTab tab) const { return buttons_.at(tab); }
    QWidget* tabGroup(UtilityTab tab) const { return groups_.at(tab); }
    PlainButton* openShellButton() const { return openShell_; }
    PlainButton* closeShellsButton() const { return closeShells_; }
    // The raw value of the tab under the pointer, if any.
    const std::optional<std::string>& hovered() const { return hovered_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class UtilityTabGroup;
    std::string selectedName() const;
    void tabChanged();
    void setHovered(UtilityTab tab, bool entered);
    void refresh();
    void applyFonts();

    std::function<void()> onOpenShell_;
    std::function<void()> onCloseShells_;
    ObservableDefaults& defaults_;
    ErrorLog& errorLog_;
    std::optional<std::string> hovered_;
    bool hasBeenShown_ = false;
    std::map<UtilityTab, QWidget*> groups_;
    std::map<UtilityTab, PlainButton*> buttons_;
    PlainButton* openShell_ = nullptr;
    PlainButton* closeShells_ = nullptr;
};

} // namespace corvanta
