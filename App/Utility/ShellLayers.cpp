/*
 * Keeps one terminal pane per open shell and shows the selected one, with a start button or a tab
 * strip as the number of shells asks. Control runs in a loop: a click or an ended process only
 * asks for a change of the shell state through the change callback, and update then makes,
 * removes, shows and hides panes to match the state it is given. Nothing else adds or drops a
 * pane.
 */
#include "Utility/ShellLayers.h"

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Panes/TerminalPaneView.h"
#include "Utility/ShellTabStrip.h"
#include "Utility/StartShellButton.h"

#include <QPointer>
#include <QTimer>

namespace corvanta {

ShellLayers::ShellLayers(Collaborators collaborators, QWidget* parent)
    : QWidget(parent), collaborators_(std::move(collaborators)) {
    setObjectName(QStringLiteral("shellLayers"));
    start_ = new StartShellButton(
        [this] {
            if (selectedPath_) {
                // Copied first, since applying the change may lead back to update, which
                // overwrites selectedPath_.
                const auto path = *selectedPath_;
                collaborators_.change([path](ShellTabs& shells) { shells.open(path); });
            }
        },
        this);
    start_->hide();
    strip_ = new ShellTabStrip(
        [this](std::int64_t id) { collaborators_.change([id](ShellTabs& shells) { shells.select(id); }); },
        [this](std::int64_t id) { close(id); }, collaborators_.defaults->store(), this);
    strip_->hide();
}

TerminalPaneView* ShellLayers::pane(std::int64_t id) const {
    auto found = panes_.find(id);
    return found == panes_.end() ? nullptr : found->second;
}

// The pane itself stays until an update comes without this shell.
void ShellLayers::close(std::int64_t id) {
    collaborators_.change([id](ShellTabs& shells) { shells.close(id); });
}

void ShellLayers::update(const ShellTabs& shells, const std::optional<std::string>& selectedPath,
                         bool isWorkingArea) {
    shells_ = shells;
    selectedPath_ = selectedPath;
    visible_ = selectedPath ? shells.selected(*selectedPath) : std::nullopt;

    // Panes of shells that left the state go; their processes are hung up as the panes are destroyed.
    for (auto it = panes_.begin(); it != panes_.end();) {
        const auto id = it->first;
        const bool open = std::any_of(shells.all().begin(), shells.all().end(),
                                      [id](const ShellTabs::Shell& shell) { return shell.id == id; });
        if (open) {
            ++it;
            continue;
        }
        // Hidden at once because the deletion waits for the event loop. The map forgets the pane
        // right away too, so pane() gives null for it in the meantime.
        it->second->hide();
        // Later, not now: this may run inside the pane's own report that its process ended.
        QTimer::singleShot(0, this, [pane = QPointer<TerminalPaneView>(it->second)] { delete pane.data(); });
        it = panes_.erase(it);
    }
    for (const auto& shell : shells.all()) {
        const bool isVisible = visible_ == shell.id;
        const bool isActive = isVisible && isWorkingArea;
        auto found = panes_.find(shell.id);
        if (found == panes_.end()) {
            const auto id = shell.id;
            // The pane calls back long after this function has returned, so the callback holds a
            // guarded pointer, which turns null if this widget is destroyed first.
            QPointer<ShellLayers> self(this);
            std::map<std::string, std::string> environment;
            if (collaborators_.environment)
                environment = collaborators_.environment();
            auto* made = new TerminalPaneView(
                shell.worktreePath, std::move(environment), isActive,
                [self, id] {
                    // The process ended: the shell leaves the state once the pane's report is over.
                    QTimer::singleShot(0, self, [self, id] {
                        if (self)
                            self->close(id);
                    });
                },
                *collaborators_.defaults, collaborators_.services(), this);
            made->setObjectName(QStringLiteral("shellPane-%1").arg(id));
            found = panes_.emplace(id, made).first;
        } else if (found->second->isActive() != isActive) {
            found->second->setActive(isActive);
        }
        // Panes that do not show are only hidden, so their shells keep running; a pane just made
        // also needs this call to appear in a parent already on screen.
        found->second->setVisible(isVisible);
    }

    const bool showsStart = selectedPath && shells.shells(*selectedPath).empty();
    start_->setVisible(showsStart);
    auto mine = selectedPath ? shells.shells(*selectedPath) : std::vector<ShellTabs::Shell>{};
    strip_->setVisible(mine.size() >= 2);
    if (mine.size() >= 2)
        strip_->setShells(mine, visible_);
    layOut();
}

// Works from the stored state, so a resize needs no new update. The inset is chosen by worktree:
// at height 400 a lone shell gets all 400, while each of two gets 370 starting at 30. Hidden panes
// are sized too and so fit as soon as they show.
void ShellLayers::layOut() {
    for (const auto& shell : shells_.all()) {
        auto* view = pane(shell.id);
        if (!view)
            continue;
        const int inset = shells_.shells(shell.worktreePath).size() >= 2 ? stripInset : 0;
        view->setGeometry(0, inset, width(), std::max(0, height() - inset));
    }
    start_->setGeometry(rect());
    // A newly made pane lies above its older siblings, so the button and the strip are raised
    // again after each layout.
    start_->raise();
    strip_->setGeometry(0, 0, width(), ShellTabStrip::barHeight);
    strip_->raise();
}

void ShellLayers::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

} // namespace corvanta
