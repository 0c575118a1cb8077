#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#endif

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace corvanta {

class FileOpener;
class LocalReviewModel;
class LocalReviewPromptView;
class LocalReviewView;
class ObservableDefaults;
class ReviewModel;

// The review screen's two sheets, each a window-modal dialog over the screen's window: the local-review
// sheet, shown while `showsLocalReview` is true, and the fix-prompt sheet, shown while the local review's
// `showsPrompt` is true. Closing a sheet writes its flag back to false; nothing else runs then. When a
// fix prompt has been prepared the local-review sheet closes itself and the fix-prompt sheet takes its
// place.
class ReviewScreenSheets : public QObject {
    Q_OBJECT
public:
    struct Environment {
        ObservableDefaults* defaults = nullptr;
        FileOpener* opener = nullptr;
        std::function<void()> openSettings;
        ReviewThreadRow::Environment rows;
    };

    ReviewScreenSheets(QWidget* screen, Environment environment);
    ~ReviewScreenSheets() override;

    // The worktree's models; a new pair closes the local-review sheet and shows the fix-prompt sheet when
    // the new local review asks for it.
    void bind(ReviewModel* model, LocalReviewModel* localReview);

    bool showsLocalReview() const { return showsLocalReview_; }
    void setShowsLocalReview(bool shows);

    // The sheets while shown; null otherwise.
    LocalReviewView* localReviewSheet() const;
    LocalReviewPromptView* promptSheet() const;

signals:
    void showsLocalReviewChanged(bool shows);

private:
    void followPrompt();
    void closeLocalReviewSheet();
    void closePromptSheet();

    QWidget* screen_;
    Environment environment_;
    QPointer<ReviewModel> model_;
    QPointer<LocalReviewModel> localReview_;
    QMetaObject::Connection promptChanges_;
    bool showsLocalReview_ = false;
    QPointer<LocalReviewView> localReviewSheet_;
    QPointer<LocalReviewPromptView> promptSheet_;
};

} // namespace corvanta
