/*
 * Shows the sidebar's repositories and worktrees, and runs the popovers and the delete
 * confirmation that belong to its rows. Model signals, changes to the collapsed list and window
 * activation all lead to apply(), which matches the widgets to the model and reuses them by path.
 * The constructor builds about a screenful of rows and buildHeldBackRows() brings in the rest.
 * Popovers and confirmations hang on a pending value, and late answers are checked against it by
 * path, for deletions also by request number, before they act.
 */
#include "DashboardFeature/Sidebar/DashboardView.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/CollapsedRepositories.h"
#include "DashboardFeature/Sidebar/Controls/ChromelessButton.h"
#include "DashboardFeature/Sidebar/Controls/SidebarIcon.h"
#include "DashboardFeature/Sidebar/Rows/RepositoryHeader.h"
#include "DashboardFeature/Sidebar/Rows/SidebarRow.h"
#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <set>

namespace corvanta {

namespace {

// Builds the row that apply() puts at the end of the list. recolourNewRepositoryRow() finds the
// label and the icon by the object names given here, so the names have to match there. `onOpen` is
// called without a check and must not be empty.
ChromelessButton* makeNewRepositoryRow(const UserDefaults& defaults, std::function<void()> onOpen,
                                       QWidget* parent) {
    auto* button = new ChromelessButton(parent);
    // 5 points around the label, and 4 more on top of the button.
    button->contentLayout()->setContentsMargins(0, 9, 16, 5);
    auto* text = new QLabel(QStringLiteral("New repository"), button);
    text->setObjectName(QStringLiteral("newRepositoryText"));
    text->setFont(RepositoryStyle(defaults).font());
    button->contentLayout()->addWidget(text);
    auto* plus = new SidebarIcon("plus", 5, 0, defaults, button, button);
    plus->setObjectName(QStringLiteral("newRepositoryPlus"));
    button->contentLayout()->addWidget(plus);
    button->contentLayout()->addStretch(1);
    hoverHelp(button,
              QStringLiteral("Find a repository across your GitHub organisations; open it here or clone it"));
    QObject::connect(button, &QAbstractButton::clicked, button, [onOpen] { onOpen(); });
    return button;
}

// Closes a popover when a click lands outside it, as the user's dismissal. (Qt's own popup windows
// would also close each other, while each kind's popover must stay open beside the other kind's.)
class ClickOutsideCloser : public QObject {
public:
    // The filter sees the events of the whole application. Being a child of the popover, it is
    // destroyed with it, and Qt then drops the filter by itself.
    explicit ClickOutsideCloser(QWidget* popover) : QObject(popover), popover_(popover) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Presses also pass through window objects that are not widgets; the type test keeps them
        // out and makes the cast below valid.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget != popover_ && !popover_->isAncestorOf(widget))
                popover_->close();
        }
        // The click is not swallowed: it still does its work on the widget it hit.
        return false;
    }

private:
    QWidget* popover_;
};

// As many rows as the tallest screen shows: a row is at least its name's line and its caption line high.
std::size_t rowsFillingAScreen(const UserDefaults& defaults) {
    int height = 0;
    for (const auto* screen : QGuiApplication::screens())
        height = std::max(height, screen->availableGeometry().height());
    const int row = std::max(1, QFontMetrics(NameStyle(defaults).font()).height() +
                                    QFontMetrics(InterfaceStyle(defaults).font(TextStyle::caption)).height());
    // A height of 1080 with rows of 36 gives 30 + 1 = 31, the extra one for a row partly in view.
    // Without a screen the height is 0 and the answer 1; the lower bound on `row` keeps the
    // division from failing.
    return static_cast<std::size_t>(height / row + 1);
}

} // namespace

DashboardView::DashboardView(DashboardModel& model, ObservableDefaults& defaults, OwnerAvatarStore& avatars,
                             SidebarActions actions, QString homeFolder, bool isFullScreen, QWidget* parent)
    : QScrollArea(parent), model_(model), defaults_(defaults), avatars_(avatars),
      actions_(std::move(actions)), homeFolder_(std::move(homeFolder)), content_(new QWidget),
      column_(new QVBoxLayout(content_)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFullScreen(isFullScreen);
    column_->setSpacing(1);
    column_->setAlignment(Qt::AlignTop);
    // `content_` was made without a parent; the scroll area takes ownership of it here.
    setWidget(content_);
    // Made before the first apply(), which puts this row into the layout.
    newRepository_ = makeNewRepositoryRow(
        defaults_.store(), [this] { model_.setShowsRepositoryFinder(true); }, content_);
    // Each signal runs the same full pass, which updates existing widgets in place, so the order
    // in which signals arrive does not matter.
    for (auto signal :
         {&DashboardModel::groupsChanged, &DashboardModel::selectionChanged,
          &DashboardModel::deletingPathsChanged, &DashboardModel::paneLoadsChanged,
          &DashboardModel::launchFailuresChanged, &DashboardModel::branchPullRequestsChanged,
          &DashboardModel::derivedStacksChanged, &DashboardModel::pullRequestCacheGenerationChanged,
          &DashboardModel::queuedNumbersChanged, &DashboardModel::recordsChanged})
        connect(&model_, signal, this, &DashboardView::apply);
    defaults_.onChange(CollapsedRepositories::defaultsKey, this, [this] { apply(); });
    // The budget holds for this one call. Any later apply(), whatever causes it, builds the
    // complete list.
    rowBudget_ = rowsFillingAScreen(defaults_.store());
    apply();
    rowBudget_.reset();
    if (hasHeldBackRows_) {
        // The rest follow the first frame; a list that is not shown, or never painted, gets them anyway.
        content_->installEventFilter(this);
        // Two fallbacks stand beside the paint filter: this one serves a view still hidden at the
        // next turn of the event loop, the 250 ms one a view that is shown but not painted.
        // Whichever comes first does the work, and the others find nothing left to do.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                buildHeldBackRows();
        });
        QTimer::singleShot(std::chrono::milliseconds(250), this, &DashboardView::buildHeldBackRows);
    }
}

bool DashboardView::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the paint itself, so the work is queued; building the rows here would
    // hold up the very frame it is meant to follow.
    if (watched == content_ && event->type() == QEvent::Paint && hasHeldBackRows_)
        QTimer::singleShot(0, this, &DashboardView::buildHeldBackRows);
    return QScrollArea::eventFilter(watched, event);
}

void DashboardView::buildHeldBackRows() {
    // Another apply() may have built the full list in the meantime, and several timers may be
    // queued; the flag turns the extra calls into nothing.
    if (!hasHeldBackRows_)
        return;
    content_->removeEventFilter(this);
    apply();
}

DashboardView::~DashboardView() = default;

// The top margin comes to 6 + 6 = 12 in full screen and 26 + 6 = 32 otherwise.
void DashboardView::setFullScreen(bool isFullScreen) {
    // A transparent band at the top, narrower in full screen.
    column_->setContentsMargins(6, (isFullScreen ? 6 : 26) + 6, 2, 6);
}

QString DashboardView::collapsedRepositories() const {
    return QString::fromStdString(defaults_.store().string(CollapsedRepositories::defaultsKey).value_or(""));
}

// The defaults hold the collapsed repositories, not the expanded ones, so a repository not listed
// there shows its rows.
bool DashboardView::isExpanded(const std::string& repositoryPath) const {
    return !CollapsedRepositories::contains(collapsedRepositories(), QString::fromStdString(repositoryPath));
}

void DashboardView::toggleExpansion(const std::string& repositoryPath) {
    const auto text =
        CollapsedRepositories::toggled(collapsedRepositories(), QString::fromStdString(repositoryPath));
    defaults_.store().set(CollapsedRepositories::defaultsKey, UserDefaults::Value(text.toStdString()));
    // Shows the change at once, without relying on the defaults listener. If that also calls
    // apply(), the second pass finds the same order and leaves the layout alone.
    apply();
}

// Gathers what one row shows from the model and the optional actions. An action that is not set,
// or a path without a pane load, leaves its field at the default.
WorktreeRowValues DashboardView::valuesFor(const WorktreeItem& item) const {
    WorktreeRowValues values;
    values.item = item;
    if (actions_.pullRequest)
        values.pullRequest = actions_.pullRequest(item);
    if (actions_.stackStanding)
        values.standing = actions_.stackStanding(item);
    if (auto load = model_.paneLoads().find(item.worktree.path); load != model_.paneLoads().end())
        values.load = load->second;
    if (actions_.feedbackStatus)
        values.feedbackStatus = actions_.feedbackStatus(item);
    values.failure = model_.launchFailure(item);
    values.isUnrecorded = model_.isUnrecorded(item);
    return values;
}

SidebarRow* DashboardView::makeRow(const WorktreeItem& item) {
    auto* content =
        new WorktreeRowView(valuesFor(item), defaults_.store(), homeFolder_, [] { return Date::now(); });
    content->setLinkHandler(actions_.openLink);
    // The handlers keep the path and not the item, because apply() gives the same widget new
    // values over time and a captured item would grow stale.
    const auto path = item.worktree.path;
    // The click reads the row as it is then: a deleting row ignores it.
    auto* row = new SidebarRow(
        content,
        [this, path] {
            auto found = rows_.find(path);
            if (found == rows_.end() || found->second->isDeleting() || !actions_.select)
                return;
            actions_.select(found->second->content()->values().item);
        },
        content_);
    attachMenu(row, [this, path] { return rowMenu(path); });
    return row;
}

void DashboardView::startNewSession(const Repository& repository) {
    // Base and repository are set before the flag that shows the new session, so it opens with
    // both in place and without a base left from an earlier request.
    model_.setNewSessionBase(std::nullopt);
    model_.setNewSessionRepository(repository);
    model_.setShowsNewSession(true);
    if (actions_.selectMainCheckout)
        actions_.selectMainCheckout(repository);
}

// Walks the model's groups, creates or updates a header and its rows, and notes each as seen.
// Widgets not seen are then deleted, and the layout is refilled only if the sequence of widgets
// changed.
void DashboardView::apply() {
    const auto& selection = model_.selection();
    const bool windowActive = window()->isActiveWindow();
    std::vector<QWidget*> order;
    std::set<std::string> seenHeaders;
    std::set<std::string> seenRows;
    hasHeldBackRows_ = false;
    for (const auto& group : model_.groups()) {
        // Only rows count against the budget, not headers. With a budget of 31 and three open
        // groups of 20, the first gives 20 rows and the second 11 before the inner check stops it;
        // this check then stops the third before its header is made.
        if (rowBudget_ && seenRows.size() >= *rowBudget_) {
            hasHeldBackRows_ = true;
            break;
        }
        const auto& path = group.repository.path;
        const bool expanded = isExpanded(path);
        // An unknown path gets a null entry here, and the reference lets the new header be stored
        // straight into the map. The rows below work the same way.
        auto& header = headers_[path];
        if (!header) {
            header = new RepositoryHeader(
                group, expanded, defaults_.store(), avatars_, [this, path] { toggleExpansion(path); },
                [this, path] {
                    // Looked up again at the click, as the repository's record may have changed
                    // since the header was made.
                    for (const auto& known : model_.groups())
                        if (known.repository.path == path)
                            startNewSession(known.repository);
                },
                content_);
            attachMenu(header, [this, path] { return headerMenu(path); });
        } else {
            header->setGroup(group, expanded);
        }
        seenHeaders.insert(path);
        order.push_back(header);
        // The rows of a collapsed repository are not marked as seen, so they are deleted below and
        // built anew when it is expanded.
        if (!expanded)
            continue;
        for (const auto& item : group.items) {
            if (rowBudget_ && seenRows.size() >= *rowBudget_) {
                hasHeldBackRows_ = true;
                break;
            }
            const auto& rowPath = item.worktree.path;
            auto& row = rows_[rowPath];
            if (!row)
                row = makeRow(item);
            else
                row->content()->setValues(valuesFor(item));
            const bool selected = selection && selection->worktree.path == rowPath;
            // A selected row stays selected in an inactive window; the second flag alone tells the
            // row that the window is active too.
            row->setState(selected, selected && windowActive, model_.deletingPaths().contains(rowPath));
            seenRows.insert(rowPath);
            order.push_back(row);
        }
    }
    order.push_back(newRepository_);
    // Deletion has to come after all creation. `order_` still holds the old addresses and is
    // compared with `order` below; if a widget were deleted first, a new one could get its
    // address, pass for the old one and never be laid out.
    for (auto it = headers_.begin(); it != headers_.end();)
        if (!seenHeaders.contains(it->first)) {
            delete it->second;
            it = headers_.erase(it);
        } else {
            ++it;
        }
    for (auto it = rows_.begin(); it != rows_.end();)
        if (!seenRows.contains(it->first)) {
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    // Same widgets in the same places: new values have already reached them, so the layout needs
    // no work.
    if (order == order_)
        return;
    // Only the places change: the widgets themselves stay.
    while (column_->count() > 0)
        delete column_->takeAt(0);
    for (auto* widget : order)
        column_->addWidget(widget);
    // Short lists keep their rows at their own height: the space left stays below them.
    column_->addStretch(1);
    order_ = std::move(order);
}

// Null for an unknown path, and also for a row not built because its repository is collapsed or
// its turn has not come yet.
SidebarRow* DashboardView::row(const std::string& worktreePath) const {
    auto found = rows_.find(worktreePath);
    return found == rows_.end() ? nullptr : found->second;
}

RepositoryHeader* DashboardView::header(const std::string& repositoryPath) const {
    auto found = headers_.find(repositoryPath);
    return found == headers_.end() ? nullptr : found->second;
}

void DashboardView::recolourNewRepositoryRow() {
    const auto secondary = InterfaceColors::secondaryLabel(palette());
    auto* text = newRepository_->findChild<QLabel*>(QStringLiteral("newRepositoryText"));
    auto textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, secondary);
    text->setPalette(textPalette);
    // An explicit colour is needed here because the icon would otherwise use the full text colour
    // and stand out from the label.
    newRepository_->findChild<SidebarIcon*>(QStringLiteral("newRepositoryPlus"))->setColour(secondary);
}

void DashboardView::changeEvent(QEvent* event) {
    // Selection colours follow whether the window is the active one.
    if (event->type() == QEvent::ActivationChange)
        apply();
    if (event->type() == QEvent::PaletteChange)
        recolourNewRepositoryRow();
    QScrollArea::changeEvent(event);
}

// --- Popovers -----------------------------------------------------------------------------------

void DashboardView::dismiss(std::optional<WorktreeItem>& pending, const std::string& path) {
    // The path is compared so that a popover closing late cannot clear a value set for another row
    // since.
    if (pending && pending->worktree.path == path)
        pending.reset();
}

// Serves both kinds of popover. `open` and `pending` must be members of the view, not locals: the
// callbacks below keep referring to them long after this function has returned.
void DashboardView::presentPopover(
    QWidget*& open, std::optional<WorktreeItem>& pending,
    const std::function<QWidget*(const WorktreeItem&, std::function<void()>)>& make) {
    // Another row's popover closes without touching the new value.
    if (open) {
        // The slot is emptied and the handler disconnected before closing. Otherwise the old
        // popover's end would clear the pending value just set, whenever both are for the same
        // row.
        auto* closing = open;
        open = nullptr;
        disconnect(closing, &QObject::destroyed, this, nullptr);
        closing->close();
        closing->deleteLater();
    }
    if (!pending || !make)
        return;
    const auto path = pending->worktree.path;
    auto* anchor = row(path);
    // The popover is placed beside its row, so without a built row there is nowhere to open it.
    if (!anchor)
        return;
    auto* pendingSlot = &pending;
    auto* openSlot = &open;
    // The popover's completion may come after the list has gone; while it lives, clearing the value
    // closes the popover, when it is still this row's.
    auto* body = make(*pending, [view = QPointer<DashboardView>(this), pendingSlot, openSlot, path] {
        // The view is tested first because both slot pointers lead into it. The path test ignores
        // a completion that belongs to an earlier row.
        if (!view || !*pendingSlot || (*pendingSlot)->worktree.path != path)
            return;
        // Cleared before closing, so the destroyed handler below finds no value of its own left to
        // dismiss.
        pendingSlot->reset();
        if (auto* shown = *openSlot)
            shown->close();
    });
    if (!body)
        return;
    auto* popover = new QFrame(this, Qt::Tool | Qt::FramelessWindowHint);
    new ClickOutsideCloser(popover);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->addWidget(body);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // Closed by the user (a click elsewhere): only its own pending value is cleared.
    connect(popover, &QObject::destroyed, this, [pendingSlot, path, &open, popover] {
        if (open == popover)
            open = nullptr;
        dismiss(*pendingSlot, path);
    });
    // The row's top right corner in screen coordinates, as the popover is a window of its own.
    const auto corner = anchor->mapToGlobal(QPoint(anchor->width(), 0));
    popover->move(corner);
    popover->show();
    open = popover;
}

void DashboardView::setPendingStack(std::optional<WorktreeItem> value) {
    // Stored first, since presentPopover() reads the slot. Setting none closes the open popover
    // and opens no other.
    pendingStack_ = std::move(value);
    presentPopover(stackPopover_, pendingStack_, actions_.stackPopover);
}

// A value and a popover slot separate from the stack's let the two kinds be open side by side.
void DashboardView::setPendingBranchSwitch(std::optional<WorktreeItem> value) {
    pendingBranchSwitch_ = std::move(value);
    presentPopover(branchSwitchPopover_, pendingBranchSwitch_, actions_.branchSwitchPopover);
}

// --- Delete confirmation ------------------------------------------------------------------------

void DashboardView::requestDelete(const WorktreeItem& item, std::optional<CleanupRefusal> refusal) {
    // A later road replaces a pending value outright.
    if (confirmation_) {
        auto* closing = confirmation_;
        confirmation_ = nullptr;
        // done() runs the `finished` handler at once, so the mark has to be in place before it: it
        // tells the old box's handlers to leave the pending value alone.
        closing->setProperty("replaced", true);
        closing->done(QMessageBox::Cancel);
        closing->deleteLater();
    }
    pendingForceDelete_ = PendingForceDelete{item.worktree.path, refusal};
    // Numbers tell two reads of the same row apart, which the path cannot. Asking twice gives
    // requests 1 and 2, and the answer to 1 is dropped even if it comes last.
    const auto request = ++deleteRequest_;
    auto read = actions_.readDeleteFacts;
    auto* watcher = new QFutureWatcher<DeleteFacts>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, item, request] {
        watcher->deleteLater();
        // The pending value may also have been dismissed during the read, and then no question is
        // shown.
        if (request != deleteRequest_ || !pendingForceDelete_ ||
            pendingForceDelete_->path != item.worktree.path)
            return;
        showConfirmation(item, watcher->result());
    });
    // The worker gets copies of the reader and the item and does not touch the view. Without a
    // reader, the row's last known values are shown.
    watcher->setFuture(QtConcurrent::run([read, item] {
        return read ? read(item) : DeleteFacts{item.isDirty, item.aheadOfDefault};
    }));
}

void DashboardView::cleanUp(const WorktreeItem& item) {
    if (!actions_.cleanUp)
        return;
    QPointer<DashboardView> view(this);
    // The confirmation is only for a refused clean-up; an answer without a refusal needs no
    // question.
    actions_.cleanUp(item, [view, item](std::optional<CleanupRefusal> refusal) {
        // The answer may come after the list has gone; then there is nothing to ask.
        if (view && refusal)
            view->requestDelete(item, refusal);
    });
}

void DashboardView::dismissForceDelete(const std::string& path) {
    // Clearing the value also calls off a read still running for this path, because its handler
    // requires a pending value.
    if (pendingForceDelete_ && pendingForceDelete_->path == path)
        pendingForceDelete_.reset();
}

void DashboardView::showConfirmation(const WorktreeItem& item, const DeleteFacts& facts) {
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    // The branch name becomes part of the text and has to show as written, not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(forceDeleteTitle(item.worktree.branch));
    box->setText(forceDeleteTitle(item.worktree.branch));
    box->setInformativeText(
        forceDeleteMessage(facts, pendingForceDelete_ ? pendingForceDelete_->refusal : std::nullopt));
    auto* destroy =
        box->addButton(QStringLiteral("Delete worktree and branch"), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("deleteButton"));
    auto* cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const auto path = item.worktree.path;
    // This handler acts on the button chosen; the `finished` one below also covers a box closed
    // without a click. Dismissing twice does no harm, as the second call finds nothing pending for
    // the path.
    connect(box, &QMessageBox::buttonClicked, this,
            [this, box, destroy, item, path](QAbstractButton* clicked) {
                if (box->property("replaced").toBool())
                    return;
                // The pending value is cleared before the deletion starts, so code run by
                // deleteItem() no longer finds this question open.
                dismissForceDelete(path);
                if (clicked == destroy && actions_.deleteItem)
                    actions_.deleteItem(item);
            });
    connect(box, &QDialog::finished, this, [this, box, path] {
        // A box that has been replaced must not clear the pointer to its successor.
        if (confirmation_ == box)
            confirmation_ = nullptr;
        if (!box->property("replaced").toBool())
            dismissForceDelete(path);
    });
    // Stored before the signal goes out, so that a listener already finds the box in place.
    confirmation_ = box;
    box->open();
    emit deleteConfirmationShown();
}

} // namespace corvanta
