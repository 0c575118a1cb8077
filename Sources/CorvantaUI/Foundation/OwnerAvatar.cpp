/*
 * Paints one owner's picture across a fixed square, or a folder symbol when the store has none.
 * Each paint asks the store for the picture, and that request can itself start a download. The
 * store's changed signal later schedules another paint, which finds the finished picture. The
 * widget holds the store by reference, so the store must outlive it.
 */
#include "CorvantaUI/Foundation/OwnerAvatar.h"

#include "CorvantaUI/Foundation/OwnerAvatarStore.h"
#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvanta {

OwnerAvatar::OwnerAvatar(std::optional<std::string> owner, int size, OwnerAvatarStore& store, QWidget* parent)
    : QWidget(parent), store_(store), owner_(std::move(owner)), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(QString());
    // Passing this as the context object drops the connection when the widget is destroyed, so the
    // lambda never runs on a dead widget.
    connect(&store_, &OwnerAvatarStore::changed, this, [this](const QString& owner) {
        if (owner_ && owner.toStdString() == *owner_)
            update();
    });
}

// Asks through the same lookup as painting, so calling this may also start a download.
bool OwnerAvatar::showsImage() {
    return owner_ && store_.image(*owner_).has_value();
}

void OwnerAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (owner_)
        if (auto picture = store_.image(*owner_)) {
            painter.drawImage(rect(), *picture);
            return;
        }
    // The folder symbol at the caption size, centred in the square.
    int side = std::min(size_, std::max(1, QFontMetrics(font()).height() - 2));
    // With a font height of 18 the side is 16, which leaves 2 pixels around it in a 20-pixel
    // square; a 12-pixel square caps it at 12.
    auto folder =
        SymbolIcons::pixmap("folder.fill", side, palette().color(QPalette::WindowText), devicePixelRatioF());
    if (!folder.isNull())
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), folder);
}

} // namespace corvanta
