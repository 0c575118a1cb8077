/*
 * Paints one symbol, turned by an angle, over a rounded highlight. Hover arrives in event() and
 * the enclosing button's focus in eventFilter(); both set a flag and leave it to
 * highlightChanged() to start a fade. The two animations write `drawnRotation_` and
 * `drawnHighlight_` and ask for a repaint, and paintEvent() draws the angle and opacity from those
 * values.
 */
#include "DashboardFeature/Sidebar/Controls/SidebarIcon.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace corvanta {

namespace {
constexpr int horizontalPadding = 4;
constexpr qreal cornerRadius = 5;

QVariantAnimation* quickAnimation(QObject* parent) {
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(Motion::quickMilliseconds);
    animation->setEasingCurve(Motion::quickCurve());
    return animation;
}
} // namespace

// The drawn angle starts at the target, so a new icon appears already turned. `defaults` is kept
// by reference and has to outlive the icon.
SidebarIcon::SidebarIcon(std::string systemName, int verticalPadding, qreal rotation,
                         const UserDefaults& defaults, QWidget* focusSource, QWidget* parent)
    : QWidget(parent), systemName_(std::move(systemName)), verticalPadding_(verticalPadding),
      rotation_(rotation), drawnRotation_(rotation), defaults_(defaults), turn_(quickAnimation(this)),
      fade_(quickAnimation(this)) {
    // The enclosing button carries the label; the symbol itself is never announced.
    setAccessibleName(QString());
    setAttribute(Qt::WA_Hover);
    setFont(InterfaceStyle(defaults_).font(TextStyle::caption, QFont::DemiBold));
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawnRotation_ = value.toReal();
        update();
    });
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawnHighlight_ = value.toReal();
        update();
    });
    // A button that already has focus sends no new FocusIn, so its state is read here and the
    // highlight starts at full strength without a fade.
    if (focusSource) {
        focusSource->installEventFilter(this);
        isFocused_ = focusSource->hasFocus();
        drawnHighlight_ = isFocused_ ? highlightedOpacity : 0;
    }
}

void SidebarIcon::setRotation(qreal degrees) {
    if (rotation_ == degrees)
        return;
    rotation_ = degrees;
    turn_->stop();
    // Starts from the angle on screen, so a turn reversed midway does not jump: on its way from 0
    // to 90 and sent back at 40, it runs from 40 to 0.
    turn_->setStartValue(drawnRotation_);
    turn_->setEndValue(degrees);
    turn_->start();
}

void SidebarIcon::setColour(std::optional<QColor> colour) {
    // Without a colour, paintEvent() takes the palette's text colour at each paint and so follows
    // palette changes.
    colour_ = colour;
    update();
}

int SidebarIcon::symbolSide() const {
    return fontMetrics().ascent();
}

QSize SidebarIcon::sizeHint() const {
    // The symbol's square side is the caption font's ascent. With an ascent of 12 and a vertical
    // padding of 5 the hint is 12 + 8 = 20 wide and 12 + 10 = 22 high.
    const int side = symbolSide();
    return {side + 2 * horizontalPadding, side + 2 * verticalPadding_};
}

bool SidebarIcon::event(QEvent* event) {
    // The whole padded rectangle tracks the pointer, not only the symbol's pixels.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const bool was = isHighlighted();
        isHovered_ = event->type() == QEvent::Enter;
        highlightChanged(was);
    }
    return QWidget::event(event);
}

bool SidebarIcon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const bool was = isHighlighted();
        isFocused_ = event->type() == QEvent::FocusIn;
        highlightChanged(was);
    }
    // The focus event is only observed here; the base filter lets it go on to the button.
    return QWidget::eventFilter(watched, event);
}

void SidebarIcon::highlightChanged(bool wasHighlighted) {
    // Hover and focus share one highlight: focus arriving while the pointer is already over the
    // icon changes nothing visible, so no fade starts.
    if (wasHighlighted == isHighlighted())
        return;
    fade_->stop();
    fade_->setStartValue(drawnHighlight_);
    fade_->setEndValue(isHighlighted() ? highlightedOpacity : 0.0);
    fade_->start();
}

void SidebarIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (drawnHighlight_ > 0) {
        auto fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(drawnHighlight_);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, fill);
    }
    const int side = symbolSide();
    const auto colour = colour_.value_or(palette().color(QPalette::WindowText));
    const auto pixmap = SymbolIcons::pixmap(systemName_, side, colour, devicePixelRatioF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the centre before the turn, so the symbol spins in place; turning first
    // would swing it around the widget's corner. With a side of 12 it is then drawn from -6 to 6
    // both ways.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(drawnRotation_);
    painter.drawPixmap(QRectF(-side / 2.0, -side / 2.0, side, side), pixmap, pixmap.rect());
}

} // namespace corvanta
