#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvanta {

// A group box of the feedback sources: a label row (the title, then an accessory at the trailing
// edge) above a rounded box holding the group's rows in a column.
class FeedbackSourceGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 8;
    static constexpr int padding = 4;

    explicit FeedbackSourceGroup(const QString& title, QWidget* parent = nullptr);

    // Placed at the trailing end of the label row.
    void setAccessory(QWidget* accessory);
    void addRow(QWidget* row);

    QLabel* titleLabel() const { return title_; }
    QWidget* box() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QHBoxLayout* label_;
    QWidget* box_;
    QVBoxLayout* rows_;
};

} // namespace corvanta
