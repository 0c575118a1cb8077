#pragma once

// The centre column of the main window: the pane of the selected row on top and, hidden behind it, the
// panes of the other rows the user has visited while their agent sessions last, so that going back to
// a row finds its pane, terminal and all, as it was left. It knows nothing of what a pane shows.

#include "CorvantaDomain/Repositories/WorktreeItem.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta {

class WorktreePanes : public QWidget {
    Q_OBJECT

public:
    struct Content {
        // Makes the pane of a row, a child of `parent`; called once for as long as the row is shown.
        std::function<QWidget*(const WorktreeItem& row, bool isSelected, QWidget* parent)> make;
        // Called for every shown row's pane at each redraw after the one that made it; may be empty.
        std::function<void(QWidget& pane, const WorktreeItem& row, bool isSelected)> update;
    };

    WorktreePanes(std::vector<WorktreeItem> items, std::optional<WorktreeItem> selection, Content content,
                  QWidget* parent = nullptr);

    // The rows the window lists and the selected row, taken together so no pane goes in between.
    void setRows(std::vector<WorktreeItem> items, std::optional<WorktreeItem> selection);
    void setItems(std::vector<WorktreeItem> items);
    void setSelection(std::optional<WorktreeItem> selection);

    const std::set<std::string>& visited() const { return visited_; }
    // The pane shown for a worktree path; none when the row is not shown.
    QWidget* pane(const std::string& worktreePath) const;
    // The worktree paths of the shown rows, bottom first (the selected row last).
    const std::vector<std::string>& shownPaths() const { return shownPaths_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void remember(const std::vector<WorktreeItem>& items, const std::optional<WorktreeItem>& selection,
                  bool first);
    void redraw();

    std::set<std::string> visited_;
    std::vector<WorktreeItem> items_;
    std::optional<WorktreeItem> selection_;
    Content content_;
    std::optional<std::string> selectedSessionName_;
    std::set<std::string> listedSessionNames_;
    std::map<std::string, QPointer<QWidget>> panes_;
    std::vector<std::string> shownPaths_;
};

} // namespace corvanta
