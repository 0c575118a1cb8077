/*
 * Draws a chevron for a collapsed or shown file and passes clicks to the owner's callback. A click
 * does not change the state here: the owner decides and calls setCollapsed, which redraws the icon
 * and renames the button.
 */
#include "ReviewFeature/Diff/FileCollapseCaret.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTransform>

namespace corvanta {

FileCollapseCaret::FileCollapseCaret(bool isCollapsed, std::function<void()> onToggle, const QFont& font,
                                     QWidget* parent)
    : QToolButton(parent), isCollapsed_(isCollapsed), onToggle_(std::move(onToggle)),
      side_(std::max(8, QFontMetrics(font).height() - 2)) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(side_, side_));
    connect(this, &QToolButton::clicked, this, [this] {
        if (onToggle_)
            onToggle_();
    });
    refresh();
}

void FileCollapseCaret::setCollapsed(bool isCollapsed) {
    if (isCollapsed_ == isCollapsed)
        return;
    isCollapsed_ = isCollapsed;
    refresh();
}

void FileCollapseCaret::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

// Rebuilds everything that depends on the state or the palette, so both kinds of change end here.
void FileCollapseCaret::refresh() {
    const qreal ratio = devicePixelRatioF();
    QPixmap chevron =
        SymbolIcons::pixmap("chevron.right", side_, InterfaceColors::secondaryLabel(palette()), ratio);
    // One symbol serves both states: a quarter turn clockwise makes the right chevron point down.
    // A null pixmap is left unturned.
    if (!isCollapsed_ && !chevron.isNull()) {
        chevron = chevron.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
        // Stated again for the turned pixmap, so it keeps its logical size on a dense screen.
        chevron.setDevicePixelRatio(ratio);
    }
    setIcon(QIcon(chevron));
    setAccessibleName(isCollapsed_ ? QStringLiteral("Show file") : QStringLiteral("Hide file"));
    hoverHelp(this, isCollapsed_ ? QStringLiteral("Show this file") : QStringLiteral("Hide this file"));
}

} // namespace corvanta
