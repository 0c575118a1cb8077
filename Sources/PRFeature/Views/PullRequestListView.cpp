/*
 * Shows one page of a pull-request listing in a scroll area, with a pager below and a loading or
 * empty notice in its place. New inputs and page turns both end in showPage, which reads the page
 * index from the inputs' binding, rebuilds the rows if the page's content differs, and then
 * refreshes notice, pager and visible rows. Rows are placed as light slots and built when
 * scrolling, resizing or showing brings them into view. The index lives outside the view;
 * shownPage_ remembers which page the current rows belong to.
 */
#include "PRFeature/Views/PullRequestListView.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/LinkOpener.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "PRFeature/Model/PullRequestsModel.h"
#include "PRFeature/Views/EmptyContentView.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"
#include "PRFeature/Views/PullRequestListRow.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// Height that one row takes in the column, divider included. realizeVisibleRows divides scroll
// positions by it, so it must equal the real height of a row or the wrong rows would be built.
constexpr int slotHeight = PullRequestHeaderRow::rowHeight + PullRequestListRow::dividerHeight;

// Gives the button no icon: applyColours sets it, since the arrow is drawn in a palette colour.
// The button takes no keyboard focus, so paging leaves the focus where it was.
QToolButton* pagerButton(const char* name, const QString& spoken, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setAccessibleName(spoken);
    button->setIconSize(QSize(14, 14));
    button->setFocusPolicy(Qt::NoFocus);
    hoverHelp(button, help);
    return button;
}

} // namespace

// Copies the page out of the listing. With 60 summaries, page 2 gives items 50 to 59, and page 3
// gives none because 60 / 25 is 2.
std::vector<PullRequestSummary>
PullRequestListView::pageSummaries(const std::vector<PullRequestSummary>& summaries, std::int64_t page) {
    const auto count = static_cast<std::int64_t>(summaries.size());
    // Checked by division before multiplying, so a huge page index cannot overflow page *
    // pageSize. With exactly 50 summaries page 2 passes this test, but start and end are then both
    // 50 and the result is still empty.
    if (page < 0 || page > count / pageSize)
        return {};
    const auto start = page * pageSize;
    const auto end = std::min(start + pageSize, count);
    return {summaries.begin() + start, summaries.begin() + end};
}

// The list pages through one listing: it ends on a page boundary.
static_assert(PullRequestsModel::listingLimit % PullRequestListView::pageSize == 0);

// Works from counts alone. For 60 pull requests page 1 reads "26–50 of 60" with both directions
// open; on page 2 pageEnd is min(75, 60) = 60, so there is no way forward.
PullRequestListView::Pager PullRequestListView::pager(std::size_t count, std::int64_t page, bool hasMore) {
    const auto total = static_cast<std::int64_t>(count);
    const auto pageEnd = std::min((page + 1) * pageSize, total);
    Pager shown;
    // Only what the listing holds can be paged to: the list never fetches more, so a further page of a
    // listing that may hold more would be empty. What lies beyond is said instead of hidden.
    shown.isCut = hasMore && total > 0;
    // A cut listing shows the pager even when it fits on one page, because the note about the
    // limit sits inside the pager's box. With 10 loaded and more to be had, the range reads "1–10
    // of the newest 10" and both arrows are off.
    shown.isShown = total > pageSize || shown.isCut;
    shown.canGoBack = page > 0;
    shown.canGoForward = pageEnd < total;
    // Each arg call fills the lowest place marker still left, so the calls must stay in the order
    // of the numbers. For a listing that is not cut, %3 becomes an empty string.
    shown.range = QStringLiteral("%1\u2013%2 of %3%4")
                      .arg(page * pageSize + 1)
                      .arg(pageEnd)
                      .arg(shown.isCut ? QStringLiteral("the newest ") : QString())
                      .arg(total);
    return shown;
}

// Takes the first summary whose address has the expected form and swaps its ending, so "/pull/12"
// becomes "/pulls". An empty result makes showPager hide the button.
std::string PullRequestListView::allPullRequestsLink(const std::vector<PullRequestSummary>& summaries) {
    for (const auto& summary : summaries) {
        // Searched from the end, so an owner or repository that is itself called "pull" does not
        // cut the address short.
        const auto at = summary.url.rfind("/pull/");
        if (summary.url.starts_with("https://") && at != std::string::npos)
            return summary.url.substr(0, at) + "/pulls";
    }
    return {};
}

// Builds the fixed frame once; later drawings only change its contents. environment.defaults must
// not be null and must outlive the view, as showNotice uses it again later.
PullRequestListView::PullRequestListView(Inputs inputs, PullRequestRowView::Environment environment,
                                         QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), environment_(environment) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows' parent is this inner widget, so they are destroyed with the list even while they
    // wait for deleteLater.
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The stretch stays the last item of the column: it pushes a short page to the top, and
    // rebuildRows inserts rows before it.
    column_->addStretch(1);
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    // A taller viewport uncovers rows without moving the scroll bar, so its resizes are watched as
    // well as the bar's value.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PullRequestListView::realizeVisibleRows);
    grid->addWidget(scroll_, 0, 0);

    pagerDivider_ = new QFrame(this);
    pagerDivider_->setFrameShape(QFrame::HLine);
    pagerDivider_->setFrameShadow(QFrame::Plain);
    grid->addWidget(pagerDivider_, 1, 0);

    pagerBox_ = new QWidget(this);
    pagerBox_->setObjectName(QStringLiteral("pager"));
    auto* pagerColumn = new QVBoxLayout(pagerBox_);
    pagerColumn->setContentsMargins(4, 4, 4, 4);
    pagerColumn->setSpacing(2);
    auto* pagerRow = new QHBoxLayout;
    pagerRow->setContentsMargins(0, 0, 0, 0);
    pagerRow->setSpacing(8);
    pagerColumn->addLayout(pagerRow);
    pagerRow->addStretch(1);
    const QString size = QString::number(pageSize);
    previous_ =
        pagerButton("previousPage", QStringLiteral("Previous page"),
                    QStringLiteral("The previous ") + size + QStringLiteral(" pull requests"), pagerBox_);
    connect(previous_, &QToolButton::clicked, this, [this] { step(-1); });
    pagerRow->addWidget(previous_, 0, Qt::AlignVCenter);
    range_ = new QLabel(pagerBox_);
    range_->setObjectName(QStringLiteral("range"));
    range_->setTextFormat(Qt::PlainText);
    range_->setFont(InterfaceStyle(*environment_.defaults).font(TextStyle::caption));
    pagerRow->addWidget(range_, 0, Qt::AlignVCenter);
    next_ = pagerButton("nextPage", QStringLiteral("Next page"),
                        QStringLiteral("The next ") + size + QStringLiteral(" pull requests"), pagerBox_);
    connect(next_, &QToolButton::clicked, this, [this] { step(1); });
    pagerRow->addWidget(next_, 0, Qt::AlignVCenter);
    pagerRow->addStretch(1);

    // A second line under the arrows, shown just for a cut listing.
    limitRow_ = new QWidget(pagerBox_);
    auto* limitRow = new QHBoxLayout(limitRow_);
    limitRow->setContentsMargins(0, 0, 0, 0);
    limitRow->setSpacing(4);
    limitRow->addStretch(1);
    limit_ = new QLabel(limitRow_);
    limit_->setObjectName(QStringLiteral("limitNote"));
    limit_->setTextFormat(Qt::PlainText);
    limit_->setFont(InterfaceStyle(*environment_.defaults).font(TextStyle::caption));
    limitRow->addWidget(limit_, 0, Qt::AlignVCenter);
    all_ = new QToolButton(limitRow_);
    all_->setObjectName(QStringLiteral("allOnGitHub"));
    all_->setAutoRaise(true);
    all_->setText(QString::fromLatin1(allOnGitHub));
    all_->setFont(InterfaceStyle(*environment_.defaults).font(TextStyle::caption));
    all_->setFocusPolicy(Qt::NoFocus);
    hoverHelp(all_,
              QStringLiteral("Open the repository's pull requests on GitHub, where every one is listed"));
    connect(all_, &QToolButton::clicked, this, [this] {
        // Worked out at the click from the current inputs, so the button follows a listing
        // replaced since it was made.
        const auto link = allPullRequestsLink(inputs_.summaries);
        if (environment_.links && !link.empty())
            environment_.links->open(link);
    });
    limitRow->addWidget(all_, 0, Qt::AlignVCenter);
    limitRow->addStretch(1);
    pagerColumn->addWidget(limitRow_);
    grid->addWidget(pagerBox_, 2, 0);

    // These two come last: both use the widgets made above without checking them for null.
    applyColours();
    showPage();
}

// The inputs are replaced before drawing, and rows that are kept call through inputs_, so they
// reach the new callbacks without being rebuilt.
void PullRequestListView::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    showPage();
}

// Can be called as often as liked: if nothing on the page changed, the rows, their built contents
// and the scroll position stay. Without a page binding the first page is shown.
void PullRequestListView::showPage() {
    const std::int64_t page = inputs_.page.get ? inputs_.page.get() : 0;
    const auto summaries = pageSummaries(inputs_.summaries, page);
    // shownPage_ starts at -1, so the first drawing counts as changed even for an empty listing.
    // The size is compared first because the loop indexes rows_ by the summaries' positions.
    bool same = page == shownPage_ && summaries.size() == rows_.size();
    for (std::size_t index = 0; same && index < summaries.size(); ++index) {
        // The stack depth is part of the comparison because it can change while the summary itself
        // stays equal; 1 stands for a pull request that is not stacked.
        const int depth = inputs_.stackDepth ? inputs_.stackDepth(summaries[index]) : 1;
        same = rows_[index]->summary() == summaries[index] && rows_[index]->stackDepth() == depth;
    }
    if (!same) {
        // Noted before shownPage_ is overwritten. Turning the page goes back to the top, while a
        // refresh of the same page leaves the scroll position alone.
        const bool turned = page != shownPage_;
        shownPage_ = page;
        rebuildRows(summaries);
        if (turned)
            scroll_->verticalScrollBar()->setValue(0);
    }
    showNotice();
    showPager();
    // Needed even when no scroll signal was sent: new rows start unbuilt, and setting the bar to
    // the value it already has emits nothing.
    realizeVisibleRows();
}

void PullRequestListView::rebuildRows(const std::vector<PullRequestSummary>& page) {
    // A row may be the one whose click led here: it goes once its click has finished.
    for (auto* row : rows_) {
        // Taken out of the layout at once, since deletion waits for the event loop; otherwise the
        // old rows would still hold places in the column beside the new ones.
        column_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // Emptied now so that no later pass reaches a row that is waiting to be deleted.
    rows_.clear();
    rows_.reserve(page.size());
    for (const auto& summary : page) {
        const int depth = inputs_.stackDepth ? inputs_.stackDepth(summary) : 1;
        // Selecting goes through the current inputs: a row outlives several drawings of the same page.
        PullRequestListRow::Actions actions;
        actions.onSelect = [this](const PullRequestSummary& chosen) {
            if (inputs_.onSelect)
                inputs_.onSelect(chosen);
        };
        // A row's menu may outlive the list: its entries check that the list is still there.
        QPointer<PullRequestListView> self(this);
        // Filled just when the inputs offer the callback, so a row can tell from an empty action
        // that there is nothing to run.
        if (inputs_.onCopyComments)
            actions.onCopyComments = [self](const PullRequestSummary& chosen) -> QCoro::Task<> {
                if (!self || !self->inputs_.onCopyComments)
                    co_return;
                // The task is kept in a local, which lives in the coroutine's frame during the
                // wait. Nothing reads self after the await: a lambda's captures belong to the
                // closure, not to that frame.
                auto copying = self->inputs_.onCopyComments(chosen);
                co_await copying;
            };
        if (inputs_.onOpenChecks)
            actions.onOpenChecks = [self](const PullRequestSummary& chosen) {
                if (self && self->inputs_.onOpenChecks)
                    self->inputs_.onOpenChecks(chosen);
            };
        auto* row = new PullRequestListRow(summary, depth, std::move(actions), environment_, content_);
        // rows_.size() is the new row's own index here, as the row is not in rows_ yet; this puts
        // it after the earlier rows and before the stretch.
        column_->insertWidget(static_cast<int>(rows_.size()), row);
        rows_.push_back(row);
    }
}

// A row counts as built once it has a header row; until then headerRow() is null.
int PullRequestListView::realizedRowCount() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](auto* row) { return row->headerRow(); }));
}

// Calls realize again on rows already built, at every scroll step, so realize has to tolerate
// repeated calls.
void PullRequestListView::realizeVisibleRows() {
    if (rows_.empty())
        return;
    // Rows stand one slot high each, from the top of the content, so the rows in view follow from the
    // scroll position alone, whether or not the layout has run yet.
    const int top = scroll_->verticalScrollBar()->value();
    // At least one pixel is assumed, so a viewport that has no height yet still gets its top row
    // built.
    const int bottom = top + std::max(scroll_->viewport()->height(), 1);
    const int first = std::max(0, top / slotHeight);
    // The last visible pixel is bottom - 1. If slots were 50 high, a view from 100 to 300 would
    // give rows 2 to 5: 299 / 50 is 5, while row 6 begins at 300, just out of view. A scroll
    // position past the rows makes first exceed last, and the loop does nothing.
    const int last = std::min(static_cast<int>(rows_.size()) - 1, (bottom - 1) / slotHeight);
    for (int index = first; index <= last; ++index)
        rows_[static_cast<std::size_t>(index)]->realize();
}

// At most one notice shows, and none while there are rows, so a reload keeps the old listing in
// view. Each notice is made when first needed and then hidden and shown again.
void PullRequestListView::showNotice() {
    const bool isEmpty = inputs_.summaries.empty();
    const bool showsLoading = isEmpty && inputs_.isLoading;
    const bool showsEmpty = isEmpty && !inputs_.isLoading;
    // The constructor installed a grid as this widget's layout, which the cast relies on. Both
    // notices share cell 0, 0 with the scroll area and so lie over it.
    auto* grid = static_cast<QGridLayout*>(layout());
    if (showsLoading && !loading_) {
        loading_ = LaunchProgressView::spinner(QStringLiteral("Loading pull requests…"), this);
        loading_->setFontSettings(environment_.defaults);
        grid->addWidget(loading_, 0, 0, Qt::AlignCenter);
    }
    if (showsEmpty && !empty_) {
        empty_ = new EmptyContentView(QStringLiteral("No pull requests"), "arrow.triangle.pull",
                                      *environment_.defaults, this);
        grid->addWidget(empty_, 0, 0, Qt::AlignCenter);
    }
    if (loading_)
        loading_->setVisible(showsLoading);
    if (empty_) {
        // Set at every drawing, so the reason for an earlier failure disappears once the inputs no
        // longer carry one.
        empty_->setDetail(inputs_.failure ? QStringLiteral("They could not be listed: ") +
                                                QString::fromStdString(*inputs_.failure)
                                          : QString());
        empty_->setVisible(showsEmpty);
    }
}

void PullRequestListView::showPager() {
    // Uses the page the rows were drawn for rather than asking the binding again, so range and
    // rows agree.
    const std::int64_t page = shownPage_;
    auto shown = pager(inputs_.summaries.size(), page, inputs_.hasMore);
    pagerDivider_->setVisible(shown.isShown);
    pagerBox_->setVisible(shown.isShown);
    previous_->setEnabled(shown.canGoBack);
    next_->setEnabled(shown.canGoForward);
    range_->setText(shown.range);
    limitRow_->setVisible(shown.isCut);
    limit_->setText(QString::fromLatin1(limitNote).arg(inputs_.summaries.size()));
    all_->setVisible(!allPullRequestsLink(inputs_.summaries).empty());
}

// Does no range check of its own: showPager disables the button that would lead past either end.
// The new index is read back through the binding by showPage, so set must have stored it by the
// time it returns.
void PullRequestListView::step(std::int64_t by) {
    if (!inputs_.page.set)
        return;
    inputs_.page.set(shownPage_ + by);
    showPage();
}

// Also runs on every palette change, because the icons and the two adjusted palettes hold fixed
// colours. Setting the children's palettes does not send this widget another palette change.
void PullRequestListView::applyColours() {
    const QPalette colours = palette();
    const QColor ink = colours.color(QPalette::ButtonText);
    previous_->setIcon(SymbolIcons::icon("chevron.backward", ink));
    next_->setIcon(SymbolIcons::icon("chevron.forward", ink));
    // A plain frame line is drawn in the WindowText colour, so fading that role fades the divider.
    QPalette faint = pagerDivider_->palette();
    QColor line = colours.color(QPalette::WindowText);
    line.setAlphaF(0.12);
    faint.setColor(QPalette::WindowText, line);
    pagerDivider_->setPalette(faint);
    QPalette secondary = range_->palette();
    secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(colours));
    range_->setPalette(secondary);
}

void PullRequestListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Covers rows that are in view from the start, without any scrolling.
void PullRequestListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    realizeVisibleRows();
}

// Only observes: the event goes on to the viewport. A widget already has its new size when its
// resize event arrives, so the height read here is the new one.
bool PullRequestListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        realizeVisibleRows();
    return QWidget::eventFilter(watched, event);
}

} // namespace corvanta
