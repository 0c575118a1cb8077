#pragma once

#include "PRFeature/Views/PullRequestRowView.h"

#include <QAbstractButton>
#include <functional>

namespace corvanta {

class PullRequestHeaderRow;

// One pull request of the list, then a divider line. The whole row is one button that selects the
// pull request; its own buttons keep their own actions. The header row inside is built only when the
// list first shows the row (`realize`), so a page that is scrolled past costs only its empty slots.
class PullRequestListRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int dividerHeight = 1;

    // What the row and its menu do with its pull request; a missing menu action disables its entry.
    struct Actions {
        std::function<void(const PullRequestSummary&)> onSelect;
        std::function<QCoro::Task<>(const PullRequestSummary&)> onCopyComments;
        std::function<void(const PullRequestSummary&)> onOpenChecks;
    };

    PullRequestListRow(PullRequestSummary summary, int stackDepth, Actions actions,
                       PullRequestRowView::Environment environment, QWidget* parent = nullptr);

    const PullRequestSummary& summary() const { return summary_; }
    int stackDepth() const { return stackDepth_; }
    // Builds the header row, once.
    void realize();
    PullRequestHeaderRow* headerRow() const { return header_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PullRequestSummary summary_;
    int stackDepth_;
    Actions actions_;
    PullRequestRowView::Environment environment_;
    PullRequestHeaderRow* header_ = nullptr;
};

} // namespace corvanta
