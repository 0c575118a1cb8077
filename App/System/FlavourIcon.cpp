#include "System/FlavourIcon.h"

#include <QGuiApplication>
#include <QPainter>

namespace corvanta::FlavourIcon {

namespace {

const int iconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

} // namespace

QIcon applicationIcon() {
    return QIcon(QStringLiteral(":/icons/corvanta.svg"));
}

QImage tinted(const QImage& image) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor orange = tint;
    orange.setAlphaF(tintAlpha);
    painter.fillRect(result.rect(), orange);
    return result;
}

QIcon tinted(const QIcon& icon) {
    QIcon result;
    for (int size : iconSizes) {
        auto pixmap = icon.pixmap(QSize(size, size));
        if (!pixmap.isNull())
            result.addPixmap(QPixmap::fromImage(tinted(pixmap.toImage())));
    }
    return result;
}

void apply(bool isProductionBuild) {
    if (isProductionBuild)
        return;
    auto icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return;
    QGuiApplication::setWindowIcon(tinted(icon));
}

} // namespace corvanta::FlavourIcon
