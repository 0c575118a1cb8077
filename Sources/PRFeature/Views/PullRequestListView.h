#pragma once

// The paged list of the pull-request tab: one page of at most 25 pull requests of the model's listing,
// a loading or empty notice while there is nothing to list, and a pager under the list when there is
// more than one page. A click on a row selects its pull request. The view
// fetches nothing: it pages through what it is given, and writes only the page index; a listing cut at
// its limit says so under the pager and offers GitHub's own list for the rest.

#include "PRFeature/Views/PullRequestRowView.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class EmptyContentView;
class LaunchProgressView;
class PullRequestListRow;

class PullRequestListView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t pageSize = 25;

    // The page index, held by the model so that it survives the view and resets with a reload.
    struct PageBinding {
        std::function<std::int64_t()> get{};
        std::function<void(std::int64_t)> set{};
    };

    struct Inputs {
        std::vector<PullRequestSummary> summaries{};
        bool isLoading = false;
        bool hasMore = false; // the listing may hold pull requests beyond those loaded
        // Why the listing could not be had: said under the empty notice.
        std::optional<std::string> failure{};
        std::function<int(const PullRequestSummary&)> stackDepth{};
        std::function<void(const PullRequestSummary&)> onSelect{};
        // The row menus' copy of a pull request's unresolved comments and opening of its failing
        // checks; none: those entries are disabled.
        std::function<QCoro::Task<>(const PullRequestSummary&)> onCopyComments{};
        std::function<void(const PullRequestSummary&)> onOpenChecks{};
        PageBinding page{};
    };

    // What the pager shows for a listing.
    struct Pager {
        bool isShown = false;
        bool canGoBack = false;
        bool canGoForward = false;
        QString range; // "26–50 of 60"
        // The listing stops at its limit: said under the pager, with the way to the rest.
        bool isCut = false;
        bool operator==(const Pager&) const = default;
    };

    static constexpr const char* limitNote = "Only the newest %1 are listed.";
    static constexpr const char* allOnGitHub = "Show All on GitHub";

    PullRequestListView(Inputs inputs, PullRequestRowView::Environment environment,
                        QWidget* parent = nullptr);

    // The view's next drawing: rows are built again only when the page's pull requests changed.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // The pull requests of page `page`: at most 25, after skipping the earlier pages; none past the end.
    static std::vector<PullRequestSummary> pageSummaries(const std::vector<PullRequestSummary>& summaries,
                                                         std::int64_t page);
    // `hasMore`: the listing may hold more than the `count` loaded, which the list never fetches; the
    // pager then stops at the last loaded page and says that only the newest are listed.
    static Pager pager(std::size_t count, std::int64_t page, bool hasMore = false);
    // GitHub's page of the repository's pull requests, from the listed ones' addresses; "" for none.
    static std::string allPullRequestsLink(const std::vector<PullRequestSummary>& summaries);

    // The rows of the page shown, in order, built or not.
    const std::vector<PullRequestListRow*>& rows() const { return rows_; }
    // How many of them have been built because they came into view.
    int realizedRowCount() const;
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QLabel* rangeLabel() const { return range_; }
    QLabel* limitLabel() const { return limit_; }
    QToolButton* allButton() const { return all_; }
    QWidget* pagerView() const { return pagerBox_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The loading notice and the empty notice, when made.
    LaunchProgressView* loadingNotice() const { return loading_; }
    EmptyContentView* emptyNotice() const { return empty_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage();
    void rebuildRows(const std::vector<PullRequestSummary>& page);
    void realizeVisibleRows();
    void showNotice();
    void showPager();
    void step(std::int64_t by);
    void applyColours();

    Inputs inputs_;
    PullRequestRowView::Environment environment_;
    std::int64_t shownPage_ = -1;
    std::vector<PullRequestListRow*> rows_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    LaunchProgressView* loading_ = nullptr;
    EmptyContentView* empty_ = nullptr;
    QFrame* pagerDivider_ = nullptr;
    QWidget* pagerBox_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* range_ = nullptr;
    QWidget* limitRow_ = nullptr;
    QLabel* limit_ = nullptr;
    QToolButton* all_ = nullptr;
};

} // namespace corvanta
