// The built-in editor panes of the window: the utility pane's Editor layer and the centre column's
// editor, each built for one worktree and identified by its path.

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "Editing/WaitingEdits.h"
#include "ReviewFeature/Editor/EditorPane.h"
#include "Shell/AppDependencies.h"
#include "Utility/UtilityPane.h"
#include "Window/RootView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

std::optional<ExternalEdit> RootView::waitingEditFor(const WorktreeItem& item, EditorPaneRole role) {
    const auto& path = item.worktree.path;
    const bool centreShowsEditor =
        item.worktree.isHostDirectory || (centreEditors_.contains(path) && centreCanShowEditor(item));
    if ((role == EditorPaneRole::centre) != centreShowsEditor)
        return std::nullopt;
    return waiting().edit(path);
}

EditorPane* RootView::editorPane(const WorktreeItem& item, EditorPaneRole role) {
    const auto path = item.worktree.path;
    EditorPane::Setup setup;
    setup.worktreePath = path;
    setup.role = role;
    if (role == EditorPaneRole::centre || centreCanShowEditor(item)) {
        QPointer<RootView> self(this);
        setup.onMoveFile = [self, path, role](const std::string& file, std::optional<std::int64_t> line) {
            if (self)
                self->receiveMoved(file, line, path, other(role));
        };
    }
    setup.onFinishedWaiting = [this] { waiting().restorePreviousPane(); };
    setup.waitingEdit = waitingEditFor(item, role);
    // The queue outlives every pane: a waiting edit's typing survives the pane that showed it.
    // The pane may be going with the window, after the queue.
    QPointer<WaitingEdits> queue(&waiting());
    setup.draftOf = [queue](const std::string& id) { return queue ? queue->draft(id) : std::nullopt; };
    setup.keepDraft = [queue](const std::string& id, std::optional<std::string> text) {
        return queue && queue->keepDraft(id, std::move(text));
    };
    auto* pane = new EditorPane(std::move(setup), dependencies_.service, *dependencies_.observableDefaults,
                                FileOpener(store(), DesktopActions::system()));
    // The queue of waiting edits and the worktrees whose centre shows the editor decide which pane
    // offers a waiting edit; the pane is told again whenever either changes.
    auto handIn = [this, pane, item, role] { pane->setWaitingEdit(waitingEditFor(item, role)); };
    connect(&waiting(), &WaitingEdits::allChanged, pane, handIn);
    dependencies_.observableDefaults->onChange(centreEditorWorktreesKey, pane, handIn);
    return pane;
}

QWidget* RootView::centreEditor(const WorktreeItem& item) {
    auto* layer = new QWidget;
    layer->setObjectName(QStringLiteral("centreEditor"));
    auto* column = new QVBoxLayout(layer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 30, 4, 4);
    auto* title = new QLabel(QStringLiteral("Editor"), layer);
    title->setTextFormat(Qt::PlainText);
    title->setFont(InterfaceStyle(store()).font(TextStyle::subheadline, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto* back = new QPushButton(QStringLiteral("Conversations"), layer);
    back->setObjectName(QStringLiteral("backToConversations"));
    auto font = back->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    back->setFont(font);
    hoverHelp(back, QStringLiteral("Back to the conversations this pane was showing"));
    const auto path = item.worktree.path;
    QPointer<RootView> self(this);
    connect(back, &QPushButton::clicked, this, [self, path] {
        // The column replaces this layer, button included: not from inside its click.
        QTimer::singleShot(0, self, [self, path] {
            if (!self)
                return;
            auto paths = self->centreEditorPaths();
            paths.erase(path);
            self->setCentreEditorPaths(std::move(paths));
        });
    });
    header->addWidget(back);
    column->addLayout(header);

    auto* divider = new QFrame(layer);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    auto* pane = editorPane(item, EditorPaneRole::centre);
    pane->setParent(layer);
    column->addWidget(pane, 1);
    return layer;
}

} // namespace corvanta
