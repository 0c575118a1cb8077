/*
 * Paints a square of fixed size with the picture the store holds for an owner, or a drawn folder
 * when there is no owner or no picture. Each paint asks the store afresh and the widget keeps no
 * copy, so a change in the store needs no more than a repaint.
 */
#include "TerminalUI/Foundation/OwnerAvatar.h"

#include "TerminalUI/Foundation/OwnerAvatarStore.h"
#include "TerminalUI/Kit/InterfaceColors.h"

#include <QPainter>
#include <QPainterPath>

namespace corvanta {

OwnerAvatar::OwnerAvatar(std::optional<std::string> owner, int size, OwnerAvatarStore& store, QWidget* parent)
    : QWidget(parent), store_(store), owner_(std::move(owner)), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(QString());
    // The signal names one owner, and news about others is ignored. With `this` as context the
    // connection ends with the widget, so the lambda cannot run on a destroyed one.
    connect(&store_, &OwnerAvatarStore::changed, this, [this](const QString& owner) {
        if (owner_ && owner.toStdString() == *owner_)
            update();
    });
}

bool OwnerAvatar::showsImage() {
    return owner_ && store_.image(*owner_).has_value();
}

void OwnerAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (owner_)
        if (auto picture = store_.image(*owner_)) {
            // Scaled to fill the square, whatever the picture's own proportions.
            painter.drawImage(rect(), *picture);
            return;
        }
    // A filled folder in the text colour, as wide as the square and a little less tall.
    QRectF area = QRectF(rect()).adjusted(size_ * 0.08, size_ * 0.18, -size_ * 0.08, -size_ * 0.14);
    QPainterPath folder;
    // For a size of 100 the area is 84 by 68 and the tab's height 14.96.
    double tab = area.height() * 0.22;
    folder.moveTo(area.left(), area.top() + tab);
    folder.lineTo(area.left(), area.top() + tab * 0.4);
    folder.quadTo(area.left(), area.top(), area.left() + tab * 0.6, area.top());
    folder.lineTo(area.left() + area.width() * 0.36, area.top());
    folder.lineTo(area.left() + area.width() * 0.46, area.top() + tab);
    folder.closeSubpath();
    folder.addRoundedRect(QRectF(area.left(), area.top() + tab, area.width(), area.height() - tab), tab * 0.5,
                          tab * 0.5);
    painter.fillPath(folder.simplified(), palette().color(QPalette::WindowText));
}

} // namespace corvanta
