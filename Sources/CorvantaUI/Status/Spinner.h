#pragma once

#include <QTimer>
#include <QWidget>

namespace corvanta {

// A small indeterminate progress indicator: twelve spokes, the brightest one turning.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int side = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
    int phase_ = 0;
    QTimer timer_;
};

} // namespace corvanta
