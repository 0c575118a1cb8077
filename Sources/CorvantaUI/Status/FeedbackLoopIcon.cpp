/*
 * Turns a symbol with an endless animation while two flags allow it. The constructor and both
 * setters end in update_, the one place that starts or stops the animation. Each value it produces
 * is stored as the angle and asks for a repaint, and paintEvent draws the symbol at that angle.
 */
#include "CorvantaUI/Status/FeedbackLoopIcon.h"

#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvanta {

namespace {
constexpr const char* symbolName = "arrow.triangle.2.circlepath";
constexpr int turnMilliseconds = 1000; // one turn a second, the rotate effect's usual pace
} // namespace

FeedbackLoopIcon::FeedbackLoopIcon(bool isRunning, QWidget* parent)
    : QWidget(parent), isRunning_(isRunning), turn_(new QVariantAnimation(this)) {
    setAccessibleName(QStringLiteral("Autofix feedback loop"));
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(turnMilliseconds);
    // A count of -1 repeats until stopped; 360 degrees looks the same as 0, so the seam between
    // turns does not show.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
    update_();
}

void FeedbackLoopIcon::setRunning(bool value) {
    if (isRunning_ == value)
        return;
    isRunning_ = value;
    update_();
}

void FeedbackLoopIcon::setReducesMotion(bool value) {
    if (reducesMotion_ == value)
        return;
    reducesMotion_ = value;
    update_();
}

bool FeedbackLoopIcon::isTurning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

void FeedbackLoopIcon::update_() {
    if (isRunning_ && !reducesMotion_) {
        if (!isTurning())
            turn_->start();
        return;
    }
    // At rest the symbol stands upright.
    turn_->stop();
    // Stopping leaves the last angle in place, so it is reset by hand.
    angle_ = 0;
    update();
}

QSize FeedbackLoopIcon::sizeHint() const {
    const int side = fontMetrics().height();
    return {side, side};
}

void FeedbackLoopIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = std::min(width(), height());
    const auto pixmap =
        SymbolIcons::pixmap(symbolName, side, palette().color(foregroundRole()), devicePixelRatioF());
    // The origin moves to the centre before the rotation, so the symbol turns about its middle; a
    // side of 16 is drawn from -8 to 8.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    painter.drawPixmap(QRectF(-side / 2.0, -side / 2.0, side, side), pixmap, pixmap.rect());
}

} // namespace corvanta
