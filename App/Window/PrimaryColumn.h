#pragma once

#include "Window/PrimaryPane.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

namespace corvanta {

// The column of one worktree row: the pane its state calls for and, over it while a covering page is
// open, that page. The window decides what goes in; the column only holds and places it.
class PrimaryColumn : public QWidget {
    Q_OBJECT
public:
    explicit PrimaryColumn(QWidget* parent = nullptr);

    std::optional<PrimaryPane> kind() const { return kind_; }
    QWidget* pane() const { return pane_; }
    QWidget* coveringPage() const { return covering_; }
    bool isCovered() const { return isCovered_; }

    // Replaces the pane (the old one goes with everything in it).
    void setPane(PrimaryPane kind, QWidget* pane);
    // The strip on top of the pane, and the utility toggle at the top-trailing corner for a row
    // without a strip; each replaces the one before (none: removed).
    QWidget* strip() const { return strip_; }
    void setStrip(QWidget* strip);
    QWidget* cornerToggle() const { return corner_; }
    void setCornerToggle(QWidget* toggle);
    // The page laid over the column (none: nothing), and whether the detail is covered: a covered
    // column's own pane is neither drawn nor clickable.
    void setCovering(QWidget* page, bool isCovered);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<PrimaryPane> kind_;
    QPointer<QWidget> pane_;
    QPointer<QWidget> covering_;
    QPointer<QWidget> strip_;
    QPointer<QWidget> corner_;
    bool isCovered_ = false;

    void placeCorner();
};

} // namespace corvanta
