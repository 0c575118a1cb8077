#pragma once

// The one-line presentation of a pull request, shared by the conversation pane's header and every row
// of the pull-request list: a back button, then the pull request's row with its actions. Where there
// is no way back (list rows) the button cannot be seen or pressed but keeps its place, so that list
// rows and the pane's header line up exactly.

#include "PRFeature/Views/PullRequestRowView.h"

#include <QWidget>
#include <functional>

class QToolButton;

namespace corvanta {

class PullRequestHeaderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 46;

    struct Inputs {
        PullRequestSummary summary{};
        int stackDepth = 1;
        std::function<void()> onBack{}; // empty in list rows
        ButtonAction onCopyComments{};
        ButtonAction onOpenChecks{};
        std::function<void()> onEdit{};
        PullRequestRowView::AskBot onAskBot{};
        std::set<ReviewBot> requestableBots{};
        std::optional<ReviewBot> reviewBot{};
        QWidget* toolbarActions = nullptr; // taken over by the row
    };

    PullRequestHeaderRow(Inputs inputs, PullRequestRowView::Environment environment,
                         QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }
    PullRequestRowView* rowView() const { return row_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QToolButton* back_ = nullptr;
    PullRequestRowView* row_ = nullptr;
};

} // namespace corvanta
