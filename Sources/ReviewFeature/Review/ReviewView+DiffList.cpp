/*
 * Fills the review's diff area with a centred notice or the file list, and offers the action that
 * rejects selected lines. The state of the two models is first reduced to one kind of content; the
 * area is rebuilt only when that kind changes or the slot is empty, and an existing list is
 * otherwise just given the current collapse choices and busy state. The reject action is enabled
 * when its menu is made and tested again when it runs. The list is built on a reference to the
 * model, so the slot must be emptied before the model is replaced.
 */
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewView.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// A centred notice filling the area: a symbol, a title and an optional description.
QWidget* contentPanel(const char* name, const std::string& symbol, const QString& title,
                      const QString& description, const UserDefaults& defaults, QWidget* parent) {
    const InterfaceStyle style(defaults);
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(panel);
    // The stretches above and below the labels share the spare height, which keeps the notice in
    // the middle.
    column->addStretch(1);
    const QColor secondary = InterfaceColors::secondaryLabel(panel->palette());
    auto* icon = new QLabel(panel);
    icon->setPixmap(SymbolIcons::pixmap(symbol, 40, secondary, panel->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = new QLabel(title, panel);
    heading->setObjectName(QStringLiteral("panelTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(style.font(TextStyle::title2, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    // The "No changes" panel passes an empty description and so gets no second line.
    if (!description.isEmpty()) {
        auto* line = new QLabel(description, panel);
        line->setObjectName(QStringLiteral("panelDescription"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignCenter);
        QPalette colours = line->palette();
        colours.setColor(QPalette::WindowText, secondary);
        line->setPalette(colours);
        column->addWidget(line);
    }
    column->addStretch(1);
    return panel;
}

// A local review that has not produced a result yet counts as having no findings.
bool hasFindings(const LocalReviewModel& localReview) {
    return localReview.review() && !localReview.review()->threads.empty();
}

} // namespace

// The order of the tests matters: before the first load an empty file list says nothing, so that
// case is taken out first.
ReviewView::DiffListContent ReviewView::diffListContent(const ReviewModel& model,
                                                        const LocalReviewModel& localReview) {
    if (!model.hasLoaded())
        return DiffListContent::notLoaded;
    // A missing worktree must never read as a clean one.
    if (!model.isRepositoryAvailable())
        return DiffListContent::repositoryUnavailable;
    // Conversations and findings need the list even when the diff is empty: 0 files, 0 threads and
    // 1 finding give `files`, not `noChanges`.
    if (model.files().empty() && model.threads().empty() && !hasFindings(localReview))
        return DiffListContent::noChanges;
    return DiffListContent::files;
}

// Entries with nothing selected may remain in the map, so its size is not enough: one empty entry
// gives false, one empty and one filled entry pass this part of the test. The branch and upstream
// scopes, a read-only model and a running or preparing local review each rule rejection out.
bool ReviewView::canRejectSelected(const ReviewModel& model, const LocalReviewModel& localReview) {
    const auto& selections = model.selections();
    const bool anySelected = std::any_of(selections.begin(), selections.end(),
                                         [](const auto& entry) { return !entry.second.empty(); });
    const bool editableScope =
        model.scope() != ReviewModel::Scope::branch && model.scope() != ReviewModel::Scope::upstream;
    return anySelected && editableScope && !model.isReadOnly() && !localReview.isRunning() &&
           !localReview.isPreparing();
}

QCoro::Task<> ReviewView::rejectSelected() {
    // The menu may have been opened before the state changed, so its enabled action is no proof
    // that rejecting is still allowed.
    if (!canRejectSelected(*model_, *localReview_))
        co_return;
    TaskMark mark(running_);
    // The local pointer keeps this model alive across the wait, even if setWorktree replaces
    // `model_` or the view goes away meanwhile.
    auto model = model_;
    auto rejecting = model->rejectSelected();
    co_await rejecting;
}

void ReviewView::refreshDiffList() {
    if (!diffSlot_ || !model_ || !localReview_)
        return;
    // The placeholder test comes before the models are asked, since a worktree still being made
    // could otherwise be shown as an unavailable repository.
    const auto content = worktree_.isPlaceholder() ? DiffListContent::worktreeBeingMade
                                                   : diffListContent(*model_, *localReview_);
    // The empty-slot test covers setWorktree, which clears the slot without touching
    // `shownContent_`: going from one worktree with files to another keeps the same kind, yet the
    // list must be built again on the new model.
    const bool rebuild = content != shownContent_ || diffSlot_->layout()->count() == 0;
    if (rebuild) {
        auto* column = diffSlot_->layout();
        while (auto* item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The widgets behind these pointers were just deleted; the update at the end relies on
        // `fileList_` being null whenever no list is shown.
        fileList_ = nullptr;
        unavailablePanel_ = nullptr;
        noChangesPanel_ = nullptr;
        shownContent_ = content;
        switch (content) {
        case DiffListContent::notLoaded: {
            auto* blank = new QWidget(diffSlot_);
            blank->setObjectName(QStringLiteral("reviewDiffNotLoaded"));
            column->addWidget(blank);
            break;
        }
        case DiffListContent::worktreeBeingMade:
            // Not a missing repository: the launch is still making it.
            unavailablePanel_ = contentPanel(
                "reviewWorktreeBeingMade", "hourglass", QStringLiteral("Making the worktree"),
                QStringLiteral("The review opens once the launch has made it."), defaults(), diffSlot_);
            column->addWidget(unavailablePanel_);
            break;
        case DiffListContent::repositoryUnavailable:
            unavailablePanel_ =
                contentPanel("reviewRepositoryUnavailable", "folder.badge.questionmark",
                             QStringLiteral("Git repository unavailable"),
                             QStringLiteral("Restore this worktree and its Git metadata, then refresh."),
                             defaults(), diffSlot_);
            column->addWidget(unavailablePanel_);
            break;
        case DiffListContent::noChanges:
            noChangesPanel_ = contentPanel("reviewNoChanges", "checkmark.circle",
                                           QStringLiteral("No changes"), QString(), defaults(), diffSlot_);
            column->addWidget(noChangesPanel_);
            break;
        case DiffListContent::files: {
            QPointer<ReviewView> self(this);
            ReviewFileListView::Collaborators parts;
            parts.defaults = &defaults();
            parts.observed = collaborators_.defaults;
            parts.opener = collaborators_.opener;
            parts.openLink = collaborators_.openLink;
            parts.onCollapseOverridesChanged = [self](const CollapseOverrides& overrides) {
                if (!self)
                    return;
                // The choices are stored directly, not through setCollapseOverrides, which would
                // send them straight back to the list they came from.
                self->collapseOverrides_ = overrides;
                emit self->changed();
            };
            parts.addListActions = [self](QMenu& menu) {
                if (self)
                    self->addRejectAction(menu);
            };
            fileList_ =
                new ReviewFileListView(*model_, localReview_, worktreePath_, std::move(parts), diffSlot_);
            fileList_->setObjectName(QStringLiteral("reviewFileList"));
            fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(fileList_, &QWidget::customContextMenuRequested, this,
                    [this](const QPoint&) { showRejectMenu(QCursor::pos()); });
            column->addWidget(fileList_);
            break;
        }
        }
    }
    // This part runs on every call, so a kept list also picks up new collapse choices and the busy
    // state.
    if (fileList_) {
        fileList_->setHideAllByDefault(collapsedAll_);
        fileList_->setCollapseOverrides(collapseOverrides_);
        fileList_->setEnabled(!isBusy());
    }
}

void ReviewView::showRejectMenu(const QPoint& position) {
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu has to live on the heap and delete
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addRejectAction(*menu);
    menu->popup(position);
}

// Serves both the list's own menu and the view's context menu, so the two share one enabling rule
// and one handler.
void ReviewView::addRejectAction(QMenu& menu) {
    auto* reject = menu.addAction(QStringLiteral("Reject Selected Lines"));
    reject->setObjectName(QStringLiteral("rejectSelectedLines"));
    reject->setEnabled(model_ && localReview_ && canRejectSelected(*model_, *localReview_));
    QPointer<ReviewView> self(this);
    connect(reject, &QAction::triggered, this, [self] {
        if (self)
            self->rejectSelected();
    });
}

} // namespace corvanta
