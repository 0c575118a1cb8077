/*
 * Keeps a stack of live pane widgets in step with a list of rows and a selection. Every change
 * goes through remember, which updates the set of visited session names, and then redraw, which
 * reuses, makes or drops panes to match. That order matters, because redraw reads the visited
 * names to choose which panes stay behind the selected one.
 */
#include "SessionFeature/Panes/WorktreePanes.h"

#include "CorvantaUI/Terminal/WidgetVisibility.h"

#include <algorithm>

namespace corvanta {

namespace {

std::optional<std::string> sessionName(const WorktreeItem& row) {
    if (!row.session) {
        return std::nullopt;
    }
    return row.session->name;
}

std::set<std::string> sessionNames(const std::vector<WorktreeItem>& items) {
    std::set<std::string> names;
    for (const auto& row : items) {
        if (auto name = sessionName(row)) {
            names.insert(*name);
        }
    }
    return names;
}

} // namespace

WorktreePanes::WorktreePanes(std::vector<WorktreeItem> items, std::optional<WorktreeItem> selection,
                             Content content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    // Reads both arguments by reference, so it has to run before they are moved from below.
    remember(items, selection, true);
    items_ = std::move(items);
    selection_ = std::move(selection);
    redraw();
}

void WorktreePanes::setRows(std::vector<WorktreeItem> items, std::optional<WorktreeItem> selection) {
    remember(items, selection, false);
    items_ = std::move(items);
    selection_ = std::move(selection);
    redraw();
}

void WorktreePanes::setItems(std::vector<WorktreeItem> items) {
    setRows(std::move(items), selection_);
}

void WorktreePanes::setSelection(std::optional<WorktreeItem> selection) {
    // items_ is copied into the by-value parameter, so setRows never move-assigns the list from
    // itself.
    setRows(items_, std::move(selection));
}

void WorktreePanes::remember(const std::vector<WorktreeItem>& items,
                             const std::optional<WorktreeItem>& selection, bool first) {
    const auto selected = selection ? sessionName(*selection) : std::nullopt;
    // Comparing names rather than rows means a selected row whose session starts later also counts
    // as visited: its name goes from none to a value.
    if (first || selected != selectedSessionName_) {
        selectedSessionName_ = selected;
        if (selected) {
            visited_.insert(*selected);
        }
    }
    auto listed = sessionNames(items);
    if (first) {
        listedSessionNames_ = std::move(listed);
    } else if (listed != listedSessionNames_) {
        // Visited {a, b} with listed {b, c} leaves {b}. The intersection needs sorted ranges,
        // which std::set gives.
        std::set<std::string> kept;
        std::set_intersection(visited_.begin(), visited_.end(), listed.begin(), listed.end(),
                              std::inserter(kept, kept.end()));
        visited_ = std::move(kept);
        listedSessionNames_ = std::move(listed);
    }
}

QWidget* WorktreePanes::pane(const std::string& worktreePath) const {
    auto found = panes_.find(worktreePath);
    return found == panes_.end() ? nullptr : found->second.data();
}

void WorktreePanes::redraw() {
    // These point into items_ and selection_, so neither may change until the loop below is done.
    std::vector<const WorktreeItem*> shown;
    for (const auto& row : items_) {
        const bool selected = selection_ && row.id() == selection_->id();
        if (!selected && row.session && visited_.count(row.session->name)) {
            shown.push_back(&row);
        }
    }
    // Pushed last so that its raise comes last and puts it on top. It is shown even without a
    // session or a place in items_.
    if (selection_) {
        shown.push_back(&*selection_);
    }

    std::map<std::string, QPointer<QWidget>> kept;
    shownPaths_.clear();
    for (const WorktreeItem* row : shown) {
        const bool isSelected = selection_ && row->id() == selection_->id();
        QPointer<QWidget> widget;
        // A reused pane leaves panes_, so what remains there after the loop belongs to rows no
        // longer shown. A pane destroyed elsewhere reads as null and is made anew.
        if (auto found = panes_.find(row->id()); found != panes_.end() && found->second) {
            widget = found->second;
            panes_.erase(found);
            if (content_.update) {
                content_.update(*widget, *row, isSelected);
            }
        } else {
            widget = content_.make(*row, isSelected, this);
        }
        // A row without a pane is left out of both records, so the next redraw tries to make it
        // again.
        if (!widget) {
            continue;
        }
        widget->setGeometry(rect());
        setKeptHidden(*widget, !isSelected);
        widget->raise();
        widget->show();
        kept[row->id()] = widget;
        shownPaths_.push_back(row->id());
    }
    // Rows no longer shown take their panes with them.
    for (auto& [path, widget] : panes_) {
        if (widget) {
            widget->hide();
            widget->deleteLater(); // it may be the pane whose report led here
        }
    }
    panes_ = std::move(kept);
}

// No layout manages the panes, so each is sized by hand, those behind the selected one included.
void WorktreePanes::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (auto& [path, widget] : panes_) {
        if (widget) {
            widget->setGeometry(rect());
        }
    }
}

} // namespace corvanta
