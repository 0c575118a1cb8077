#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaDomain/Reviews/LocalReview.h"
#endif

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;

namespace corvanta {

class DisclosureButton;

// The record of a worktree's last local review in a folding, scrolling "Review log": the model and effort
// it ran with, its diagnostics, the reviewer's raw output and, folded inside, the input it was given.
// Without a review the group is dimmed and does not open. It shows the review it was made with.
class LocalReviewDetailsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int logHeight = 180;

    LocalReviewDetailsView(std::optional<LocalReview> review, const UserDefaults& defaults,
                           QWidget* parent = nullptr);

    // "Model: <model> · Effort: <effort>" as the review recorded them, "CLI default" for an absent one.
    static QString header(const LocalReview& review);

    const std::optional<LocalReview>& review() const { return review_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

    DisclosureButton* disclosure() const { return disclosure_; }
    QScrollArea* log() const { return log_; }
    // The texts of the log, in order: header, hint, diagnostics, output; none without a review.
    const std::vector<QLabel*>& texts() const { return texts_; }
    DisclosureButton* inputDisclosure() const { return inputDisclosure_; }
    QLabel* input() const { return input_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    std::optional<LocalReview> review_;
    const UserDefaults& defaults_;
    DisclosureButton* disclosure_ = nullptr;
    QScrollArea* log_ = nullptr;
    std::vector<QLabel*> texts_;
    DisclosureButton* inputDisclosure_ = nullptr;
    QLabel* input_ = nullptr;
};

} // namespace corvanta
