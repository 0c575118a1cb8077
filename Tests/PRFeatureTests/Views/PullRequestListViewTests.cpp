/*
 * Drives the pull request list and its header rows through paging, notices, clicks and redraws,
 * and reads the result back from the widgets. The view does not own its page index: it reads and
 * writes it through two functions in its inputs, which lead to a field of ListRig or to the model.
 * New data reaches it through setInputs, which may keep the existing rows or rebuild them. Views
 * are laid out before they are measured or clicked, because both the geometry and which rows get
 * built depend on their size.
 */
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Status/LaunchProgressView.h"
#include "PRFeature/Views/EmptyContentView.h"
#include "PRFeature/Views/PullRequestHeaderRow.h"
#include "PRFeature/Views/PullRequestListRow.h"
#include "PRFeature/Views/PullRequestListView.h"
#include "PRFeatureTests/Support/PullRequestsRig.h"
#include "PRFeatureTests/Views/PullRequestViewsRig.h"
#include "TestSupport/Eventually.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Numbers run from 1 in listing order, so a row's number tells its page: with 25 to a page, number
// 26 opens page 1.
std::vector<PullRequestSummary> listing(int count) {
    std::vector<PullRequestSummary> summaries;
    for (int index = 0; index < count; ++index)
        summaries.push_back(pullRequest(index + 1, "Pull request number " + std::to_string(index + 1)));
    return summaries;
}

// A list whose page index lives here, as it lives in the model.
struct ListRig : PullRequestViewsRig {
    // Counts from zero. The view's setter writes here, and a test may also write it directly to
    // imitate a change from outside.
    std::int64_t page = 0;
    // The numbers of the selected pull requests in the order of the clicks, so repeated or missing
    // reports show as well.
    std::vector<std::int64_t> selected;

    // The functions capture the rig, so it has to outlive the view. The page setter only stores
    // the value and redraws nothing, which means that rows changing after a click on the pager are
    // the view's own work.
    PullRequestListView::Inputs inputs(std::vector<PullRequestSummary> summaries, bool isLoading = false,
                                       bool hasMore = false) {
        PullRequestListView::Inputs made;
        made.summaries = std::move(summaries);
        made.isLoading = isLoading;
        made.hasMore = hasMore;
        made.stackDepth = [](const PullRequestSummary&) { return 1; };
        made.onSelect = [this](const PullRequestSummary& summary) { selected.push_back(summary.number); };
        made.page = {[this] { return page; }, [this](std::int64_t value) { page = value; }};
        return made;
    }
};

std::vector<std::int64_t> rowNumbers(const PullRequestListView& view) {
    std::vector<std::int64_t> numbers;
    for (auto* row : view.rows())
        numbers.push_back(row->summary().number);
    return numbers;
}

} // namespace

// Page p covers 25p + 1 up to 25p + 25 or the end of the listing, whichever comes first: page 2 of
// 60 runs from 51 to 60, and page 1 of 26 holds number 26 alone.
TEST(PullRequestListView, PagerFollowsTheListingAroundThePageBoundary) {
    struct PagerCase {
        int count;
        bool hasMore;
        std::int64_t page;
        bool shown;
        bool previous;
        bool next;
        // Null where the pager is hidden, since the text is compared only while it shows.
        const char* range;
        std::size_t rows;
        // Compared only when there are rows; the 0 of the empty listing is not looked at.
        std::int64_t firstRow;
    };
    // The pager appears when the listing exceeds one page or may hold more: 25 without more hides
    // it, 26 shows it, and so do 10 with more to come.
    const std::vector<PagerCase> table{
        {0, false, 0, false, false, false, nullptr, 0, 0},
        {10, false, 0, false, false, false, nullptr, 10, 1},
        // A full listing that may hold more: the pager says that only these are listed, and leads no
        // further than they go.
        {10, true, 0, true, false, false, "1–10 of the newest 10", 10, 1},
        {25, false, 0, false, false, false, nullptr, 25, 1},
        {25, true, 0, true, false, false, "1–25 of the newest 25", 25, 1},
        {26, false, 0, true, false, true, "1–25 of 26", 25, 1},
        {26, false, 1, true, true, false, "26–26 of 26", 1, 26},
        {50, false, 1, true, true, false, "26–50 of 50", 25, 26},
        {51, true, 1, true, true, true, "26–50 of the newest 51", 25, 26},
        {51, true, 2, true, true, false, "51–51 of the newest 51", 1, 51},
        {60, false, 2, true, true, false, "51–60 of 60", 10, 51},
    };
    for (const auto& each : table) {
        SCOPED_TRACE(std::to_string(each.count) + " pull requests, hasMore " + std::to_string(each.hasMore) +
                     ", page " + std::to_string(each.page));
        ListRig rig;
        rig.page = each.page;
        // A new view for each case, so no page or row carries over from the case before.
        PullRequestListView view(rig.inputs(listing(each.count), false, each.hasMore), rig.environment());
        layOut(view, 640, 400);
        EXPECT_EQ(view.pagerView()->isVisibleTo(&view), each.shown);
        if (each.shown) {
            EXPECT_EQ(view.previousButton()->isEnabled(), each.previous);
            EXPECT_EQ(view.nextButton()->isEnabled(), each.next);
            // The dash in the range is not ASCII, so the bytes have to be decoded as UTF-8 to
            // match the label.
            EXPECT_EQ(view.rangeLabel()->text(), QString::fromUtf8(each.range));
            EXPECT_EQ(view.limitLabel()->isVisibleTo(&view), each.hasMore);
        }
        // Ends the test on a mismatch, as the first row is read next and an empty list has none.
        ASSERT_EQ(view.rows().size(), each.rows);
        if (each.rows > 0) {
            EXPECT_EQ(view.rows().front()->summary().number, each.firstRow);
        }
    }
}

// Sixty pull requests make three pages, 1 to 25, 26 to 50 and 51 to 60, so the clicks pass through
// a first, a middle and a last page.
TEST(PullRequestListView, PagerButtonsWriteThePageAndShowItsRows) {
    ListRig rig;
    PullRequestListView view(rig.inputs(listing(60)), rig.environment());
    layOut(view, 640, 400);
    EXPECT_EQ(view.previousButton()->toolTip(), QStringLiteral("The previous 25 pull requests"));
    EXPECT_EQ(view.nextButton()->toolTip(), QStringLiteral("The next 25 pull requests"));
    EXPECT_EQ(view.previousButton()->accessibleName(), QStringLiteral("Previous page"));
    EXPECT_EQ(view.nextButton()->accessibleName(), QStringLiteral("Next page"));

    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    // Nothing calls setInputs between the clicks: the view has to write the page and then redraw
    // its rows by itself.
    EXPECT_EQ(rig.page, 1);
    EXPECT_EQ(view.rows().front()->summary().number, 26);
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    EXPECT_EQ(rig.page, 2);
    EXPECT_EQ(rowNumbers(view).size(), 10u);
    EXPECT_FALSE(view.nextButton()->isEnabled());
    QTest::mouseClick(view.previousButton(), Qt::LeftButton);
    EXPECT_EQ(rig.page, 1);
    EXPECT_EQ(view.rows().back()->summary().number, 50);

    // The listing shrank without a reload: the view keeps the page, shows no rows, and steps back one
    // page at a time.
    rig.page = 4;
    // Page 4 would begin at number 101, far past the 30 that are left.
    view.setInputs(rig.inputs(listing(30)));
    EXPECT_TRUE(view.rows().empty());
    EXPECT_EQ(rig.page, 4);
    EXPECT_TRUE(view.previousButton()->isEnabled());
    EXPECT_FALSE(view.nextButton()->isEnabled());
    QTest::mouseClick(view.previousButton(), Qt::LeftButton);
    // Page 3 would begin at 76, which is still past the end, so this tells a single step from a
    // jump to the last filled page.
    EXPECT_EQ(rig.page, 3);
}

// Takes both loading values with and without pull requests. Listed rows win over either notice, so
// a reload does not blank a list that is already there.
TEST(PullRequestListView, NoticeShowsOnlyWhileNothingIsListed) {
    struct NoticeCase {
        int count;
        bool isLoading;
        bool loading;
        bool empty;
    };
    for (const auto& each : std::vector<NoticeCase>{{0, true, true, false},
                                                    {0, false, false, true},
                                                    {3, true, false, false},
                                                    {3, false, false, false}}) {
        SCOPED_TRACE(std::to_string(each.count) + " pull requests, loading " +
                     std::to_string(each.isLoading));
        ListRig rig;
        PullRequestListView view(rig.inputs(listing(each.count), each.isLoading), rig.environment());
        layOut(view, 640, 400);
        // A notice may not have been built, so null counts as not shown.
        bool loadingShown = view.loadingNotice() && view.loadingNotice()->isVisibleTo(&view);
        bool emptyShown = view.emptyNotice() && view.emptyNotice()->isVisibleTo(&view);
        EXPECT_EQ(loadingShown, each.loading);
        EXPECT_EQ(emptyShown, each.empty);
        EXPECT_FALSE(view.pagerView()->isVisibleTo(&view));
        if (loadingShown) {
            QStringList texts;
            // The notice may hold several labels, so the text is looked for among all of them.
            for (auto* label : view.loadingNotice()->findChildren<QLabel*>())
                texts << label->text();
            EXPECT_TRUE(texts.contains(QStringLiteral("Loading pull requests…")));
        }
        if (emptyShown) {
            EXPECT_EQ(view.emptyNotice()->title(), QStringLiteral("No pull requests"));
            EXPECT_EQ(view.emptyNotice()->symbol(), "arrow.triangle.pull");
        }
    }
    // The reload finishes with nothing: the spinner gives way to the empty notice.
    ListRig rig;
    PullRequestListView view(rig.inputs({}, true), rig.environment());
    layOut(view, 640, 400);
    view.setInputs(rig.inputs({}, false));
    // There is no null check here: a loading notice that has been shown must stay in existence,
    // merely hidden, when the reload ends.
    EXPECT_FALSE(view.loadingNotice()->isVisibleTo(&view));
    EXPECT_TRUE(view.emptyNotice()->isVisibleTo(&view));
}

TEST(PullRequestListView, ClickAnywhereOnARowSelectsItButItsButtonsKeepTheirActions) {
    ListRig rig;
    PullRequestListView view(rig.inputs(listing(3)), rig.environment());
    layOut(view, 640, 400);
    // The second row is number 2, which is why three clicks have to leave 2, 2, 2 behind.
    auto* row = view.rows()[1];
    // A row out of view has no header row yet, and everything below reaches into it.
    ASSERT_NE(row->headerRow(), nullptr);
    EXPECT_EQ(row->toolTip(), QStringLiteral("Open this pull request's conversation"));

    // Empty space between the caption and the actions, the title, and where the hidden back button sits.
    auto* header = row->headerRow();
    auto* rowView = header->rowView();
    auto* title = rowView->findChild<QWidget*>(QStringLiteral("title"));
    auto* actions = rowView->findChild<QWidget*>(QStringLiteral("actions"));
    // Measured from the left edge of the actions and the bottom of the row, in the row's own
    // coordinates, because the click is sent to the row itself.
    const QPoint emptySpace(actions->mapTo(row, QPoint(0, 0)).x() - 10, row->height() - 8);
    QTest::mouseClick(row, Qt::LeftButton, {}, emptySpace);
    // This click goes to the title widget and is reported only if the title leaves it to the row
    // behind it.
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(3, title->height() / 2));
    // The hidden back button lets the pointer through to the row.
    const QPoint back = header->backButton()->mapTo(row, QPoint(3, 3));
    // QTest sends the next click straight to the row whatever lies on top, so this hit test is
    // what shows that the button does not catch the pointer.
    EXPECT_NE(row->childAt(back), header->backButton());
    QTest::mouseClick(row, Qt::LeftButton, {}, back);
    EXPECT_EQ(rig.selected, (std::vector<std::int64_t>{2, 2, 2}));

    // Emptied first, so an entry found after the click on the number could only come from that
    // click.
    rig.selected.clear();
    QTest::mouseClick(rowView->findChild<QToolButton*>(QStringLiteral("number")), Qt::LeftButton);
    EXPECT_TRUE(rig.selected.empty());
    EXPECT_EQ(rig.browserAddress(), std::string("https://github.com/acme/widgets/pull/2"));
}

TEST(PullRequestListView, RowsAreBuiltAsTheyComeIntoViewAndKeptWhileThePageStays) {
    ListRig rig;
    PullRequestListView view(rig.inputs(listing(25)), rig.environment());
    // Room for three rows, each with one extra pixel. The limit of four below leaves space for one
    // more at the edge.
    layOut(view, 640, 3 * (PullRequestHeaderRow::rowHeight + 1));
    EXPECT_EQ(view.rows().size(), 25u);
    EXPECT_LE(view.realizedRowCount(), 4);
    // Each of the 25 rows exists from the start and knows its summary, but its header row stays
    // null until it comes into view.
    EXPECT_EQ(view.rows().back()->headerRow(), nullptr);
    auto* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_NE(view.rows().back()->headerRow(), nullptr);
    // Jumping to the end must not build the rows that were passed over on the way.
    EXPECT_LT(view.realizedRowCount(), 25);

    // The same page drawn again keeps its rows; a changed pull request rebuilds them.
    auto* first = view.rows().front();
    // The listing is built again, so the view has to compare the contents to recognise it as the
    // same page. The pointer is compared before the next change, after which the old row may be
    // gone.
    view.setInputs(rig.inputs(listing(25)));
    EXPECT_EQ(view.rows().front(), first);
    auto changed = listing(25);
    changed[3].checks = "FAILURE";
    view.setInputs(rig.inputs(changed));
    EXPECT_EQ(view.rows()[3]->summary().checks, "FAILURE");
}

// Places a pane header and a list row for the same number at the same left edge and width, so that
// their columns can be compared directly.
TEST(PullRequestHeaderRow, ListRowsLineUpWithThePaneHeader) {
    PullRequestViewsRig rig;
    int backs = 0;
    QWidget window;
    auto* pane = [&] {
        PullRequestHeaderRow::Inputs inputs;
        inputs.summary = pullRequest(12);
        inputs.onBack = [&] { ++backs; };
        // Created without a parent and handed over through the inputs.
        auto* labels = new QToolButton;
        labels->setText(QStringLiteral("Labels"));
        inputs.toolbarActions = labels;
        return new PullRequestHeaderRow(std::move(inputs), rig.environment(), &window);
    }();
    auto* list = [&] {
        PullRequestHeaderRow::Inputs inputs;
        inputs.summary =
            pullRequest(12, "A much longer title that the row has to cut somewhere along the line");
        inputs.summary.reviewDecision = "APPROVED";
        inputs.summary.hasAutomerge = true;
        return new PullRequestHeaderRow(std::move(inputs), rig.environment(), &window);
    }();
    layOut(window, 640, 120);
    // Positioned by hand at x 0 with the same width, while the heights remain those the rows chose
    // for themselves.
    pane->setGeometry(0, 0, 640, pane->height());
    list->setGeometry(0, 60, 640, list->height());
    QCoreApplication::processEvents();

    EXPECT_EQ(pane->height(), PullRequestHeaderRow::rowHeight);
    EXPECT_EQ(list->height(), PullRequestHeaderRow::rowHeight);
    EXPECT_TRUE(pane->backButton()->isEnabled());
    EXPECT_TRUE(isOnScreen(pane->backButton()));
    EXPECT_EQ(pane->backButton()->toolTip(), QStringLiteral("Back to the pull request list"));
    EXPECT_EQ(pane->backButton()->accessibleName(), QStringLiteral("Back to the list"));
    // Without an onBack the button is disabled and out of sight but keeps its place, which is what
    // holds the list row's columns in line with the pane's.
    EXPECT_FALSE(list->backButton()->isEnabled());
    EXPECT_FALSE(isOnScreen(list->backButton()));
    EXPECT_EQ(list->backButton()->geometry(), pane->backButton()->geometry());

    // The number button sits inside the row view, so its position is mapped to the header row
    // before the two are compared.
    auto numberX = [](PullRequestHeaderRow* row) {
        return row->rowView()
            ->findChild<QToolButton*>(QStringLiteral("number"))
            ->mapTo(row, QPoint(0, 0))
            .x();
    };
    // The longer title, the review badge and the different controls on the right must not move the
    // number.
    EXPECT_EQ(numberX(list), numberX(pane));
    // The pane's own controls replace the open-in-browser button; list rows keep it.
    EXPECT_EQ(pane->rowView()->findChild<QToolButton*>(QStringLiteral("openInBrowser")), nullptr);
    EXPECT_NE(list->rowView()->findChild<QToolButton*>(QStringLiteral("openInBrowser")), nullptr);

    QTest::mouseClick(pane->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

// Here the page lives in the real model, so a click travels from the view to the model and comes
// back as a change that redraws the view.
TEST(PullRequestListView, PagesThroughTheModelsPageAndFollowsItsReset) {
    PullRequestsRig models;
    auto model = models.model();
    PullRequestViewsRig rig;
    // Drawn from the model's state as the tab draws it, and again on each change of the model.
    auto drawing = [&] {
        PullRequestListView::Inputs inputs;
        inputs.summaries = model->summaries();
        inputs.isLoading = model->isLoading();
        inputs.page = {[model] { return model->page(); },
                       [model](std::int64_t value) { model->setPage(value); }};
        return inputs;
    };
    model->setSummaries(listing(40));
    PullRequestListView view(drawing(), rig.environment());
    // The view is the context object, so the connection ends with it, before the function it calls
    // goes out of scope.
    QObject::connect(model.get(), &PullRequestsModel::changed, &view, [&] { view.setInputs(drawing()); });
    layOut(view, 640, 400);

    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    EXPECT_EQ(model->page(), 1);
    EXPECT_EQ(view.rows().front()->summary().number, 26);
    // Forty pull requests leave 15 for page 1, so the range stops at 40 and not at 50.
    EXPECT_EQ(view.rangeLabel()->text(), QStringLiteral("26–40 of 40"));

    // A reload starts over on the first page.
    model->setIsLoading(true);
    // The 40 summaries stay listed during the reload, which is why the first page returns with its
    // rows and the loading notice stays away.
    model->setPage(0);
    // The redraw may depend on posted events, so the test keeps processing them until the first
    // row is number 1 again.
    EXPECT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return !view.rows().empty() && view.rows().front()->summary().number == 1;
    }));
    EXPECT_FALSE(view.previousButton()->isEnabled());
    EXPECT_FALSE(view.loadingNotice() && view.loadingNotice()->isVisibleTo(&view));
}

TEST(PullRequestListView, SelectingThatRedrawsTheListDuringTheClickIsSafe) {
    ListRig rig;
    // The callback needs the view, and the view needs the callback to be constructed. The pointer
    // closes that circle and is set before the click.
    PullRequestListView* shown = nullptr;
    auto inputs = rig.inputs(listing(3));
    // Selecting opens the conversation, and the tab draws the list anew from a changed listing at once.
    inputs.onSelect = [&](const PullRequestSummary& summary) {
        // Read before the redraw, since the summary may belong to the row that the redraw
        // replaces.
        rig.selected.push_back(summary.number);
        // Two pull requests in place of three force new rows while the old row is still handling
        // its click. These inputs carry the rig's plain onSelect, which does not redraw again.
        shown->setInputs(rig.inputs(listing(2)));
    };
    PullRequestListView view(inputs, rig.environment());
    shown = &view;
    layOut(view, 640, 400);
    // Turns null when the row is destroyed, so the test can watch for that without touching the
    // row.
    QPointer<PullRequestListRow> clicked = view.rows()[0];
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_EQ(rig.selected, std::vector<std::int64_t>{1});
    EXPECT_EQ(view.rows().size(), 2u);
    EXPECT_TRUE(eventually([&] {
        // A row cannot be deleted inside its own mouse event, so its removal is deferred. Qt holds
        // such deletions back from ordinary event processing here, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return clicked.isNull();
    }));
}
