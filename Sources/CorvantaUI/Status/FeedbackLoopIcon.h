#pragma once

#include <QWidget>

class QVariantAnimation;

namespace corvanta {

// The autofix feedback loop's symbol, turning continuously while the loop runs. It takes the font and
// text colour of the place it stands in; with reduced motion it never turns.
class FeedbackLoopIcon : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackLoopIcon(bool isRunning, QWidget* parent = nullptr);

    bool isRunning() const { return isRunning_; }
    void setRunning(bool value);
    bool reducesMotion() const { return reducesMotion_; }
    void setReducesMotion(bool value);
    // Whether the symbol is turning now.
    bool isTurning() const;
    qreal angle() const { return angle_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void update_();

    bool isRunning_;
    bool reducesMotion_ = false;
    qreal angle_ = 0;
    QVariantAnimation* turn_;
};

} // namespace corvanta
