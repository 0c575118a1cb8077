/*
 * Builds the toolbar row and the sheets once for a review screen, then keeps them pointed at the
 * models the screen currently holds. Toolbar presses arrive as callbacks that write to the screen,
 * and the screen's `changed` signal leads to refresh, which pushes its flags down to both
 * children. Replaced models take the longer way through bindModels, which rebinds the children,
 * remakes the status line for another path and ends in the same refresh.
 */
#include "ReviewFeature/Review/ReviewScreenLayout.h"

#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Status/FeedbackStatusView.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewModel.h"
#include "ReviewFeature/Review/ReviewScreenSheets.h"
#include "ReviewFeature/Review/ReviewToolbar.h"
#include "ReviewFeature/Review/ReviewView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>

namespace corvanta {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("reviewToolbarDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

ReviewScreenLayout::ReviewScreenLayout(ReviewView& screen, Environment environment)
    : QObject(&screen), screen_(screen), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("reviewScreenLayout"));
    // The callbacks below hold a guarded pointer, so one that is called after the screen is gone
    // finds null and does nothing.
    QPointer<ReviewView> view(&screen);

    ReviewToolbar::Actions actions;
    actions.clearCollapseOverrides = [view] {
        if (view)
            view->setCollapseOverrides({});
    };
    actions.toggleCollapsedAll = [view] {
        if (!view)
            return;
        view->setCollapsedAll(!view->collapsedAll());
        // Overrides made under the old setting go with the flip, so none of them carries over into
        // the new one.
        view->setCollapseOverrides({});
    };
    actions.showLocalReview = [view] {
        if (view)
            view->setShowsLocalReview(true);
    };

    // Copied, not moved: the sheets below take the same two callbacks from this environment.
    actions.openSettings = environment_.openSettings;
    actions.openLink = environment_.openLink;

    // The toolbar row: an 8-point margin on every edge, then a divider.
    auto* row = new QWidget(screen.toolbarSlot());
    row->setObjectName(QStringLiteral("reviewToolbarRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(toolbarMargin, toolbarMargin, toolbarMargin, toolbarMargin);
    toolbar_ = new ReviewToolbar(*environment_.defaults, environment_.feedback, std::move(actions), row);
    rowLayout->addWidget(toolbar_);
    screen.toolbarSlot()->layout()->addWidget(row);
    screen.toolbarSlot()->layout()->addWidget(divider(screen.toolbarSlot()));

    ReviewScreenSheets::Environment sheets;
    sheets.defaults = environment_.defaults;
    sheets.opener = environment_.opener;
    sheets.openSettings = environment_.openSettings;
    sheets.rows = ReviewThreadRow::Environment{&environment_.defaults->store(), environment_.openLink};
    sheets_ = new ReviewScreenSheets(&screen, std::move(sheets));
    // When the user closes the sheet, the view's flag follows here. A refresh that results hands
    // the same value back to the sheets, which ignore an unchanged value, and so the round trip
    // ends.
    connect(sheets_, &ReviewScreenSheets::showsLocalReviewChanged, this, [view](bool shows) {
        if (view)
            view->setShowsLocalReview(shows);
    });

    connect(&screen, &ReviewView::modelsReplaced, this, [this] { bindModels(); });
    connect(&screen, &ReviewView::changed, this, [this] { refresh(); });
    // The models the screen already holds were set before the connections above existed, so the
    // first binding is made by hand.
    bindModels();
}

FeedbackStatusView* ReviewScreenLayout::status() const {
    return status_;
}

void ReviewScreenLayout::bindModels() {
    auto& model = screen_.model();
    auto& localReview = screen_.localReview();
    toolbar_->bind(screen_.worktree(), &model, &localReview);
    sheets_->bind(&model, &localReview);
    // Without this, binding the same model again would leave two connections and run refresh twice
    // for each signal.
    disconnect(amendingChanges_);
    amendingChanges_ = connect(&model, &ReviewModel::changed, this, [this](ReviewModel::Field field) {
        if (field == ReviewModel::Field::isAmending)
            refresh();
    });
    remakeStatus();
    refresh();
}

void ReviewScreenLayout::remakeStatus() {
    // The status line gets its paths at construction and cannot be pointed elsewhere from here, so
    // another worktree needs a new one, while new models for the same path keep the old.
    if (status_ && statusPath_ == screen_.worktreePath())
        return;
    delete status_.data();
    statusPath_ = screen_.worktreePath();
    const auto& worktree = screen_.worktree();
    status_ = new FeedbackStatusView(screen_.service(), worktree.repositoryPath, worktree.path, std::nullopt,
                                     *environment_.defaults, screen_.statusSlot());
    status_->setObjectName(QStringLiteral("reviewFeedbackStatus"));
    screen_.statusSlot()->layout()->addWidget(status_);
}

void ReviewScreenLayout::refresh() {
    toolbar_->setCollapsedAll(screen_.collapsedAll());
    sheets_->setShowsLocalReview(screen_.showsLocalReview());
    // Amending rewrites the commit under review: nothing on the screen may act meanwhile.
    screen_.setEnabled(!screen_.model().isAmending());
}

} // namespace corvanta
