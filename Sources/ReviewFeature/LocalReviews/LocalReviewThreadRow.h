#pragma once

// One finding of a worktree's local review as a review-conversation row: it opens the finding's file at
// its line, resolves or reopens the finding locally and prepares a fix prompt for it against the diff
// now on screen. It draws nothing of its own and follows the local-review model as it changes.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Reviews/ReviewThread.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#endif

#include <QPointer>
#include <QWidget>

namespace corvanta {

class FileOpener;
class LocalReviewModel;
class ReviewModel;

class LocalReviewThreadRow : public QWidget {
    Q_OBJECT
public:
    LocalReviewThreadRow(LocalReviewModel& model, ReviewModel& diff, ReviewThread thread,
                         bool showsCodeContext, FileOpener* opener, ReviewThreadRow::Environment environment,
                         QWidget* parent = nullptr);

    // The next drawing of the same finding.
    void setThread(ReviewThread thread, bool showsCodeContext);
    const ReviewThread& thread() const { return thread_; }
    ReviewThreadRow* row() const { return row_; }

    // The inputs of the conversation row for the model's state now.
    ReviewThreadRow::Inputs inputs() const;

private:
    QPointer<LocalReviewModel> model_;
    QPointer<ReviewModel> diff_;
    ReviewThread thread_;
    bool showsCodeContext_;
    FileOpener* opener_;
    ReviewThreadRow* row_;
};

} // namespace corvanta
