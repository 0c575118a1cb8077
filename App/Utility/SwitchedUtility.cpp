/*
 * Stacks up to four layers over the same area and shows the one for the current tab. The factories
 * supply three of them at construction, and setTargets replaces two when the review path changes.
 * Each change of layers ends in setTab, which sets visibility, makes or deletes the Messages pane
 * and lays everything out.
 */
#include "Utility/SwitchedUtility.h"

#include "Utility/ErrorsPane.h"

namespace corvanta {

// The factories are kept by reference and called again from setTargets, so they must outlive this
// widget.
SwitchedUtility::SwitchedUtility(const UtilityLayerFactories& factories, WorktreeItem selected,
                                 WorktreeItem reviewTarget, PullRequestsTarget pullRequests,
                                 std::function<ErrorsPane*(QWidget* parent)> makeMessages, QWidget* parent)
    : QWidget(parent), factories_(factories), selected_(std::move(selected)),
      reviewTargetPath_(reviewTarget.worktree.path), pullRequestsTarget_(pullRequests),
      makeMessages_(std::move(makeMessages)) {
    setObjectName(QString::fromStdString("utility-" + selected_.worktree.path));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    review_ = adopt(factories_.review ? factories_.review(reviewTarget) : nullptr, "reviewLayer");
    editor_ = adopt(factories_.editor ? factories_.editor(selected_) : nullptr, "editorLayer");
    pullRequests_ =
        adopt(factories_.pullRequests ? factories_.pullRequests(pullRequests) : nullptr, "pullRequestsLayer");
    setTab(tab_);
}

QWidget* SwitchedUtility::adopt(QWidget* layer, const char* name) {
    if (!layer) {
        // Until its view exists the tab shows an empty layer.
        layer = new QWidget;
        layer->setObjectName(QString::fromLatin1(name));
    }
    // Qt hides a widget when its parent is set, so callers must run setTab after adopting a layer.
    layer->setParent(this);
    return layer;
}

void SwitchedUtility::setTargets(const WorktreeItem& reviewTarget, const PullRequestsTarget& pullRequests) {
    if (reviewTarget.worktree.path == reviewTargetPath_) {
        if (pullRequests != pullRequestsTarget_ && factories_.updatePullRequests)
            factories_.updatePullRequests(pullRequests_, pullRequests);
        pullRequestsTarget_ = pullRequests;
        return;
    }
    reviewTargetPath_ = reviewTarget.worktree.path;
    pullRequestsTarget_ = pullRequests;
    // The old layers go before their replacements are made, so pointers from reviewLayer or
    // pullRequestsLayer do not survive a change of path.
    delete review_;
    delete pullRequests_;
    review_ = adopt(factories_.review ? factories_.review(reviewTarget) : nullptr, "reviewLayer");
    pullRequests_ =
        adopt(factories_.pullRequests ? factories_.pullRequests(pullRequests) : nullptr, "pullRequestsLayer");
    setTab(tab_);
}

void SwitchedUtility::setTab(UtilityTab tab) {
    tab_ = tab;
    review_->setVisible(tab == UtilityTab::review);
    editor_->setVisible(tab == UtilityTab::editor);
    pullRequests_->setVisible(tab == UtilityTab::pullRequests);
    // Choosing the Messages tab again keeps the existing pane; leaving it deletes the pane and its
    // state.
    if (tab == UtilityTab::errors && !messages_ && makeMessages_) {
        messages_ = makeMessages_(this);
        messages_->show();
    } else if (tab != UtilityTab::errors && messages_) {
        delete messages_;
        messages_ = nullptr;
    }
    layOut();
}

void SwitchedUtility::layOut() {
    // Hidden layers are sized too, so they already fit when their tab is chosen.
    for (auto* layer : {review_, editor_, pullRequests_, static_cast<QWidget*>(messages_)})
        if (layer)
            layer->setGeometry(rect());
}

void SwitchedUtility::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

} // namespace corvanta
