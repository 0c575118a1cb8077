/*
 * Supplies the window icon, either plain or wrapped in an icon engine that tints what the source
 * icon draws. The engine asks the source for a pixmap at the requested size and passes it through
 * the image overload of tinted(), so both overloads share one colouring step.
 */
#include "System/FlavourIcon.h"

#include <QIconEngine>
#include <QPainter>

namespace corvanta::FlavourIcon {

namespace {

const int iconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

// Draws the tinted icon on demand, at the size asked for: tinting every size up front would cost
// the start of every window the rasterising of a 512-pixel icon.
class TintedIconEngine : public QIconEngine {
public:
    explicit TintedIconEngine(QIcon source) : source_(std::move(source)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        auto drawn = source_.pixmap(size, mode, state);
        // A null pixmap is returned as it is, since there is nothing to paint on.
        return drawn.isNull() ? drawn : QPixmap::fromImage(tinted(drawn.toImage()));
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        auto sizes = source_.availableSizes(mode, state);
        // A source that names no sizes would leave callers that ask for them with an empty list,
        // so a fixed set stands in.
        if (sizes.isEmpty())
            for (int side : iconSizes)
                sizes.append(QSize(side, side));
        return sizes;
    }
    QIconEngine* clone() const override { return new TintedIconEngine(source_); }
    QString key() const override { return QStringLiteral("corvanta-tinted"); }

private:
    QIcon source_;
};

} // namespace

QIcon applicationIcon() {
    return QIcon(QStringLiteral(":/icons/corvanta.svg"));
}

QImage tinted(const QImage& image) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // SourceAtop keeps the alpha of the image below and blends only the colour: an opaque black
    // pixel becomes about (140, 82, 0), that is 0.55 of the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor orange = tint;
    orange.setAlphaF(tintAlpha);
    painter.fillRect(result.rect(), orange);
    return result;
}

QIcon tinted(const QIcon& icon) {
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedIconEngine(icon));
}

QIcon windowIcon(bool isProductionBuild) {
    return isProductionBuild ? applicationIcon() : tinted(applicationIcon());
}

} // namespace corvanta::FlavourIcon
