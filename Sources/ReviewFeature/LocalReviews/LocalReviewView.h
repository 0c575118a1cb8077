#pragma once

// The local review sheet: choose the reviewer, edit the instructions, run a review of the changes the
// review screen shows, follow it, read its errors and log, go through its findings and prepare one fix
// prompt for every unresolved finding. It keeps almost nothing of its own: it draws the two models each
// time they change and writes the user's edits straight into the local-review model. A review started
// here goes on when the sheet closes.

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaDomain/Reviews/LocalReview.h"
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"
#endif

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class BusyButton;
class DisclosureButton;
class FileOpener;
class LocalReviewConfigurationView;
class LocalReviewDetailsView;
class LocalReviewModel;
class LocalReviewThreadRow;
class ObservableDefaults;
class PopoverContent;
class ReviewModel;

class LocalReviewView : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 560;
    static constexpr int promptHeight = 180;

    // What the results area shows.
    enum class Results { running, loading, findings, noFindings, hint, empty };

    // `openSettings` opens the settings window at the pane the configuration line stores.
    LocalReviewView(LocalReviewModel& model, ReviewModel& diff, ObservableDefaults& defaults,
                    FileOpener* opener, std::function<void()> openSettings,
                    ReviewThreadRow::Environment environment, QWidget* parent = nullptr);

    // Not busy, something to review, and instructions that are more than white space.
    bool canReview() const;
    Results results() const { return results_; }

    QComboBox* reviewerPicker() const { return picker_; }
    QToolButton* closeButton() const { return close_; }
    BusyButton* reviewButton() const { return review_; }
    DisclosureButton* promptDisclosure() const { return promptDisclosure_; }
    QPlainTextEdit* instructionsEditor() const { return instructions_; }
    LocalReviewConfigurationView* configuration() const { return configuration_; }
    LocalReviewDetailsView* details() const { return details_; }
    QLabel* outdatedNotice() const { return outdated_; }
    QLabel* errorText() const { return error_; }
    // The finding rows, the status text of the findings block and the progress view; null when not shown.
    const std::vector<LocalReviewThreadRow*>& findingRows() const { return rows_; }
    QLabel* findingsText() const { return findingsText_; }
    QWidget* progress() const { return progress_; }
    BusyButton* makeFixesButton() const { return makeFixes_; }

    // The Review button's action: collapses the prompt, runs the review, then reloads the diff and checks
    // the review against it. Not tied to the sheet: it finishes on the models after the sheet has gone.
    static QCoro::Task<> review(QPointer<LocalReviewModel> model, QPointer<ReviewModel> diff);
    // The make-fixes action: prepares the prompt of every unresolved finding against the reloaded diff.
    static QCoro::Task<> makeFixes(QPointer<LocalReviewModel> model, QPointer<ReviewModel> diff);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildControls(QWidget* parent);
    QWidget* buildPromptGroup(QWidget* parent);
    void setShowsInstructions(bool shows);
    void refresh();
    void refreshConfiguration();
    void refreshDetails();
    void refreshResults();
    void clearResults();
    void applyStyle();

    QPointer<LocalReviewModel> model_;
    QPointer<ReviewModel> diff_;
    ObservableDefaults& defaults_;
    FileOpener* opener_;
    std::function<void()> openSettings_;
    ReviewThreadRow::Environment environment_;
    bool showsInstructions_ = true;

    PopoverContent* popover_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* pickerLabel_ = nullptr;
    QToolButton* close_ = nullptr;
    BusyButton* review_ = nullptr;
    LocalReviewConfigurationView* configuration_ = nullptr;
    DisclosureButton* promptDisclosure_ = nullptr;
    QWidget* promptBox_ = nullptr;
    QPlainTextEdit* instructions_ = nullptr;
    QLabel* attachedNote_ = nullptr;
    QLabel* outdated_ = nullptr;
    QLabel* error_ = nullptr;
    LocalReviewDetailsView* details_ = nullptr;
    QFrame* divider_ = nullptr;
    QWidget* resultsBox_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;

    // What the results area was last built for, so that a redraw of the same state keeps its rows, its
    // progress clock and its button.
    Results results_ = Results::empty;
    std::optional<LocalReview> shownReview_;
    std::vector<LocalReviewThreadRow*> rows_;
    QLabel* findingsText_ = nullptr;
    QWidget* progress_ = nullptr;
    BusyButton* makeFixes_ = nullptr;
};

} // namespace corvanta
