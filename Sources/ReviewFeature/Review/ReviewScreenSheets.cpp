/*
 * Turns two flags into two dialogs, and a dialog the user closes back into a flag. The
 * local-review flag is kept here and changed through setShowsLocalReview; the prompt flag belongs
 * to the local review model, and followPrompt reads it again on each signal about it. Closing from
 * code clears the sheet pointer first, which is how the `finished` handlers tell it from a close
 * by the user. Neither sheet can open until bind has supplied models.
 */
#include "ReviewFeature/Review/ReviewScreenSheets.h"

#include "ReviewFeature/LocalReviews/LocalReviewModel.h"
#include "ReviewFeature/LocalReviews/LocalReviewPromptView.h"
#include "ReviewFeature/LocalReviews/LocalReviewView.h"
#include "ReviewFeature/Review/ReviewModel.h"

#include <QWidget>

namespace corvanta {

ReviewScreenSheets::ReviewScreenSheets(QWidget* screen, Environment environment)
    : QObject(screen), screen_(screen), environment_(std::move(environment)) {}

ReviewScreenSheets::~ReviewScreenSheets() {
    // The dialogs are the screen's children and go with it; only the flags' watchers stop here.
    disconnect(promptChanges_);
}

LocalReviewView* ReviewScreenSheets::localReviewSheet() const {
    return localReviewSheet_;
}

LocalReviewPromptView* ReviewScreenSheets::promptSheet() const {
    return promptSheet_;
}

void ReviewScreenSheets::bind(ReviewModel* model, LocalReviewModel* localReview) {
    const bool changed = model != model_ || localReview != localReview_;
    model_ = model;
    if (localReview != localReview_) {
        disconnect(promptChanges_);
        localReview_ = localReview;
        if (localReview)
            promptChanges_ =
                connect(localReview, &LocalReviewModel::changed, this, [this](LocalReviewModel::Field field) {
                    if (field == LocalReviewModel::Field::showsPrompt)
                        followPrompt();
                });
    }
    // Open sheets still show the previous models, so both close before followPrompt may open one
    // for the new review. The old review keeps its prompt flag, so binding it again brings its
    // prompt back.
    if (changed) {
        setShowsLocalReview(false);
        closePromptSheet();
    }
    followPrompt();
}

void ReviewScreenSheets::setShowsLocalReview(bool shows) {
    // A request to show without both models is dropped: the flag stays false and no signal goes
    // out.
    if (shows && (!model_ || !localReview_))
        return;
    if (shows == showsLocalReview_)
        return;
    showsLocalReview_ = shows;
    if (shows) {
        auto* sheet = new LocalReviewView(*localReview_, *model_, *environment_.defaults, environment_.opener,
                                          environment_.openSettings, environment_.rows, screen_);
        sheet->setObjectName(QStringLiteral("localReviewSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        localReviewSheet_ = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (localReviewSheet_ == sheet)
                setShowsLocalReview(false);
        });
        sheet->open(); // window-modal over the screen's window
    } else {
        closeLocalReviewSheet();
    }
    emit showsLocalReviewChanged(shows);
}

void ReviewScreenSheets::closeLocalReviewSheet() {
    if (auto* sheet = localReviewSheet_.data()) {
        localReviewSheet_ = nullptr;
        sheet->close();
        sheet->deleteLater();
    }
}

void ReviewScreenSheets::followPrompt() {
    const bool shows = localReview_ && localReview_->showsPrompt();
    if (!shows) {
        closePromptSheet();
        return;
    }
    // A repeated signal while the prompt is up must not stack a second dialog on the first.
    if (promptSheet_)
        return;
    auto* sheet = new LocalReviewPromptView(*localReview_, *environment_.defaults, screen_);
    sheet->setObjectName(QStringLiteral("fixPromptSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    promptSheet_ = sheet;
    // The flag is written to the review this sheet was opened for, which may be gone by the time
    // the sheet closes.
    QPointer<LocalReviewModel> owner = localReview_;
    connect(sheet, &QDialog::finished, this, [this, sheet, owner] {
        if (promptSheet_ != sheet)
            return;
        // Cleared before the flag is written, because that write can signal back into
        // followPrompt, which then finds no sheet left to close.
        promptSheet_ = nullptr;
        // Dismissing the sheet writes the flag back; the prompt text stays in the model.
        if (owner)
            owner->setShowsPrompt(false);
    });
    sheet->open();
}

void ReviewScreenSheets::closePromptSheet() {
    if (auto* sheet = promptSheet_.data()) {
        // close() emits `finished` before it returns. With the pointer still set, the handler
        // would take this for a dismissal by the user and write the model's flag.
        promptSheet_ = nullptr;
        sheet->close();
        sheet->deleteLater();
    }
}

} // namespace corvanta
