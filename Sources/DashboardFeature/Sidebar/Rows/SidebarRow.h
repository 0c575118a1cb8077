#pragma once

#include "DashboardFeature/Sidebar/Rows/WorktreeRowView.h"

#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;

namespace corvanta {

// A worktree row as the list places it: the row content with its selection highlight, dimmed while
// its deletion runs, taking clicks over its whole rectangle.
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    SidebarRow(WorktreeRowView* content, std::function<void()> onClick, QWidget* parent = nullptr);

    WorktreeRowView* content() const { return content_; }
    // Answers whether anything changed.
    bool setState(bool isSelected, bool isEmphasized, bool isDeleting);
    bool isSelected() const { return isSelected_; }
    bool isEmphasized() const { return isEmphasized_; }
    bool isDeleting() const { return isDeleting_; }
    // The highlight drawn behind the content now.
    QColor highlightFill() const;

    static constexpr qreal deletingOpacity = 0.35;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WorktreeRowView* content_;
    std::function<void()> onClick_;
    QGraphicsOpacityEffect* dimming_;
    bool isSelected_ = false;
    bool isEmphasized_ = false;
    bool isDeleting_ = false;
};

} // namespace corvanta
