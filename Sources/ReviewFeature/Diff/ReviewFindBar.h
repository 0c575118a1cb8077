#pragma once

// The review screen's find bar: a query field, the summary ("2 of 5"), previous and next buttons and a
// close button. The query goes to the review model as the user types; the model's find state comes back
// through `showState`. Return and Down Arrow step forwards, Up Arrow backwards, Escape closes.

#include "ReviewFeature/Diff/DiffFind.h"

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

namespace corvanta {

class ReviewFindBar : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const std::string&)> setQuery; // the model's findQuery assignment
        std::function<void(int)> moveFind;                // the model's moveFind(by:)
        std::function<void()> onClose;
    };

    ReviewFindBar(Actions actions, const QFont& summaryFont, QWidget* parent = nullptr);

    // Shows the model's find state: the query (when the field holds another), the summary and whether
    // the step buttons can be used.
    void showState(const DiffFindState& state);
    // Every change of the screen's find-request counter puts the cursor back into the query field.
    void setFocusRequest(std::int64_t request);

    QLineEdit* queryField() const { return field_; }
    QLabel* summaryLabel() const { return summary_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* closeButton() const { return close_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void move(int step);

    Actions actions_;
    QLineEdit* field_;
    QLabel* summary_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    bool hasTargets_ = false;
    std::optional<std::int64_t> focusRequest_;
};

} // namespace corvanta
