/*
 * Gathers review threads from the remote review and findings from the local one, and turns them
 * into row specs for the file list. A spec pairs a key with one function that builds the row's
 * widget and another that updates it. ConversationPlacement decides which conversations go under a
 * hunk, at the file level or outside the files. Either model may be missing, and its conversations
 * are then left out. A refresh passes through the header, the outside rows and the file sections
 * before it schedules a layout.
 */
#include "CorvantaUI/Foundation/FileOpener.h"
#include "FeedbackFeature/Conversations/CopyReviewConversationsButton.h"
#include "ReviewFeature/Diff/ConversationPlacement.h"
#include "ReviewFeature/Diff/DiffFileSection.h"
#include "ReviewFeature/Diff/ReviewFileListView.h"
#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewThreadRow.h"
#include "ReviewFeature/Review/ReviewModel.h"

namespace corvanta {

namespace {

// The parameters are taken by value because they live in the coroutine's frame, where a reference
// could dangle after a suspension. The model may be gone by the time this runs, and then nothing
// happens.
QCoro::Task<> toggleResolved(QPointer<ReviewModel> model, ReviewThread thread) {
    if (!model)
        co_return;
    // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
    auto toggling = model->toggleResolved(thread);
    co_await toggling;
}

QCoro::Task<> toggleResolveOnPush(QPointer<ReviewModel> model, ReviewThread thread) {
    if (!model)
        co_return;
    auto toggling = model->toggleResolveOnPush(thread);
    co_await toggling;
}

} // namespace

// Returns a reference, so the case without a review needs an empty list that lives on. Use the
// result at once, since it points into the review held by the model.
const std::vector<ReviewThread>& ReviewFileListView::findings() const {
    static const std::vector<ReviewThread> none;
    if (localReview_ && localReview_->review())
        return localReview_->review()->threads;
    return none;
}

// A fresh copy with the remote threads first and the local findings after them.
std::vector<ReviewThread> ReviewFileListView::conversations() const {
    std::vector<ReviewThread> all;
    if (model_)
        all = model_->threads();
    const auto& local = findings();
    all.insert(all.end(), local.begin(), local.end());
    return all;
}

ReviewThreadRow::Environment ReviewFileListView::rowEnvironment() const {
    return ReviewThreadRow::Environment{collaborators_.defaults, collaborators_.openLink};
}

// The callbacks carry copies of the thread, path, line and worktree, so they act on the values
// from when the row was last given its inputs. A later change reaches a row only through new
// inputs.
ReviewThreadRow::Inputs ReviewFileListView::remoteInputs(const ReviewThread& thread) const {
    ReviewThreadRow::Inputs inputs;
    inputs.thread = thread;
    inputs.onEdit = [opener = collaborators_.opener, path = thread.path, line = thread.line,
                     worktree = worktreePath_] {
        if (opener)
            opener->openRelativePath(path, line, worktree);
    };
    inputs.onToggleResolved = [model = model_, thread] { return toggleResolved(model, thread); };
    inputs.onToggleResolveOnPush = [model = model_, thread] { return toggleResolveOnPush(model, thread); };
    // Read afresh at every drawing: the mark is stored elsewhere and announced by the generation key.
    inputs.isPendingResolution = model_ && model_->pendingResolution() && model_->pendingResolution()(thread);
    inputs.allowsActions = true;
    inputs.allowsFix = true;
    inputs.showsCodeContext = true;
    return inputs;
}

// The key's prefix keeps the two kinds apart, since a remote thread and a local finding could
// share an id: "remote:7" and "local:7". Both functions capture this view and must not be called
// after it is gone.
ConversationRowSpec ReviewFileListView::remoteRow(const ReviewThread& thread) {
    return ConversationRowSpec{"remote:" + thread.id,
                               [this, thread] {
                                   return static_cast<QWidget*>(
                                       new ReviewThreadRow(remoteInputs(thread), rowEnvironment()));
                               },
                               [this, thread](QWidget* row) {
                                   // The cast is unchecked and relies on the row having come from
                                   // the builder of a spec of the same kind.
                                   static_cast<ReviewThreadRow*>(row)->setInputs(remoteInputs(thread));
                               }};
}

// Building needs both models, which may have gone since the spec was made; the builder then
// returns null, so its caller has to expect that. Updating passes on only the finding and the
// context flag, and the row keeps the opener and environment it was built with.
ConversationRowSpec ReviewFileListView::localRow(const ReviewThread& finding, bool showsCodeContext) {
    return ConversationRowSpec{
        "local:" + finding.id,
        [this, finding, showsCodeContext]() -> QWidget* {
            if (!localReview_ || !model_)
                return nullptr;
            return new LocalReviewThreadRow(*localReview_, *model_, finding, showsCodeContext,
                                            collaborators_.opener, rowEnvironment());
        },
        [finding, showsCodeContext](QWidget* row) {
            static_cast<LocalReviewThreadRow*>(row)->setThread(finding, showsCodeContext);
        }};
}

// Without a hunk this asks for the file level. Local findings come before remote threads, and
// without the review model there are no rows, not even local ones.
std::vector<ConversationRowSpec> ReviewFileListView::rowsAt(const DiffFile& file,
                                                            std::optional<std::size_t> hunk) {
    std::vector<ConversationRowSpec> rows;
    if (!model_)
        return rows;
    const bool outdated = localReview_ && localReview_->isOutdated();
    // Under a hunk the code is right above the row; at the file level the row shows it itself.
    for (const auto& finding : ConversationPlacement::localAt(file, findings(), outdated, hunk))
        rows.push_back(localRow(finding, !hunk.has_value()));
    for (const auto& thread : ConversationPlacement::remoteAt(file, model_->threads(file.path), hunk))
        rows.push_back(remoteRow(thread));
    return rows;
}

// Call this after threads or findings change. Slots with no section are skipped, and the layout
// comes last because rows may have appeared or gone.
void ReviewFileListView::refreshConversations() {
    refreshHeaderRow();
    refreshOutside();
    for (auto& slot : slots_)
        if (slot.section)
            slot.section->refreshConversations();
    scheduleLayout();
}

void ReviewFileListView::refreshHeaderRow() {
    auto all = conversations();
    // Has to be read before the list is moved into the button on the next step.
    header_->setVisible(!all.empty());
    copyButton_->setThreads(std::move(all));
}

// Collects the conversations that found no place in the files. There is no hunk above these rows,
// so local findings show their own code here.
void ReviewFileListView::refreshOutside() {
    if (!model_)
        return;
    const auto outside = ConversationPlacement::unplaced(model_->files(), findings(), model_->threads());
    std::vector<ConversationRowSpec> rows;
    for (const auto& finding : outside.local)
        rows.push_back(localRow(finding, true));
    for (const auto& thread : outside.remote)
        rows.push_back(remoteRow(thread));
    // The rows are handed over even when the list is empty, which clears out earlier ones before
    // the area is hidden.
    outsideRows_->show(rows);
    outside_->setVisible(!outside.empty());
}

} // namespace corvanta
