/*
 * Wraps one conversation row and hands it fresh inputs when the local-review model changes or
 * setThread brings a new thread. inputs() is the one place where model state becomes row state and
 * callbacks. Those callbacks hold guarded model pointers and copied values, never the widget, so
 * work still running after the row is deleted does not touch it.
 */
#include "ReviewFeature/LocalReviews/LocalReviewThreadRow.h"

#include "CorvantaUI/Foundation/FileOpener.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QVBoxLayout>

namespace corvanta {

namespace {

// The diff now on screen, reloaded first so that the prompt matches the code.
QCoro::Task<std::vector<DiffFile>> currentFiles(QPointer<ReviewModel> diff) {
    if (!diff)
        co_return std::vector<DiffFile>{};
    // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
    auto reloading = diff->reload();
    co_await reloading;
    // The diff model can be destroyed during the reload, so it is tested again; its loss gives an
    // empty list.
    co_return diff ? diff->files() : std::vector<DiffFile>{};
}

// Both pointers are parameters by value, so they live in the coroutine's frame across the wait. A
// preparation that gives false is passed on too, which leaves the prompt unshown.
QCoro::Task<> makeFix(QPointer<LocalReviewModel> model, QPointer<ReviewModel> diff, std::string threadID) {
    if (!model)
        co_return;
    auto preparing = model->prepare(threadID, [diff] { return currentFiles(diff); });
    const bool prepared = co_await preparing;
    if (model)
        model->setShowsPrompt(prepared);
}

} // namespace

LocalReviewThreadRow::LocalReviewThreadRow(LocalReviewModel& model, ReviewModel& diff, ReviewThread thread,
                                           bool showsCodeContext, FileOpener* opener,
                                           ReviewThreadRow::Environment environment, QWidget* parent)
    : QWidget(parent), model_(&model), diff_(&diff), thread_(std::move(thread)),
      showsCodeContext_(showsCodeContext), opener_(opener) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    row_ = new ReviewThreadRow(inputs(), std::move(environment), this);
    column->addWidget(row_);
    connect(&model, &LocalReviewModel::changed, this, [this] { row_->setInputs(inputs()); });
}

void LocalReviewThreadRow::setThread(ReviewThread thread, bool showsCodeContext) {
    thread_ = std::move(thread);
    showsCodeContext_ = showsCodeContext;
    row_->setInputs(inputs());
}

ReviewThreadRow::Inputs LocalReviewThreadRow::inputs() const {
    ReviewThreadRow::Inputs made;
    made.thread = thread_;
    // Path, line and id are copied now, not read at the click, so a new thread takes effect only
    // through another setInputs.
    made.onEdit = [opener = opener_, diff = diff_, path = thread_.path, line = thread_.line] {
        if (opener && diff)
            opener->openRelativePath(path, line, diff->worktreePath());
    };
    if (model_ && model_->review())
        made.localReviewer = model_->review()->reviewer;
    made.onMakeFix = [model = model_, diff = diff_, id = thread_.id] { return makeFix(model, diff, id); };
    // There is no co_await here, so the body ends within the call and does not need the closure's
    // captures later.
    made.onToggleResolved = [model = model_, id = thread_.id]() -> QCoro::Task<> {
        if (model)
            model->toggleResolved(id);
        co_return;
    };
    made.isPendingResolution = false;
    // Without a model both flags are false; with one, a running review or preparation blocks the
    // actions.
    made.allowsActions = model_ && !model_->isRunning() && !model_->isPreparing();
    made.allowsFix = model_ && model_->canPrepare();
    made.showsCodeContext = showsCodeContext_;
    return made;
}

} // namespace corvanta
