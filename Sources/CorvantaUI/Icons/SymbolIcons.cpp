/*
 * Looks up symbol names in an embedded text table and renders their SVG files into pixmaps and
 * icons. The table is read once, on first use, and drawings are kept in Qt's shared pixmap cache.
 * An icon is assembled from pixmaps at several sizes, so it goes through the same lookup and
 * cache.
 */
#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QTextStream>
#include <map>

namespace corvanta::SymbolIcons {

namespace {

// The vector keeps the file's order, which the sorted map loses.
struct Table {
    std::vector<std::string> names;
    std::map<std::string, QString> paths;
};

const Table& table() {
    static const Table loaded = [] {
        Table made;
        QFile file(QStringLiteral(":/icons/symbols.txt"));
        // A table that cannot be opened stays empty for the life of the process, since the static
        // is built only once.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return made;
        QTextStream lines(&file);
        while (!lines.atEnd()) {
            auto line = lines.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            auto words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // A usable line is a name and a file name; lines with any other number of words are
            // skipped.
            if (words.size() != 2)
                continue;
            auto name = words[0].toStdString();
            // A repeated name keeps its first place in the order but takes the path of its last
            // line.
            if (!made.paths.count(name))
                made.names.push_back(name);
            made.paths[name] = QStringLiteral(":/icons/") + words[1];
        }
        return made;
    }();
    return loaded;
}

} // namespace

std::vector<std::string> names() {
    return table().names;
}

std::optional<QString> resourcePath(const std::string& name) {
    auto it = table().paths.find(name);
    if (it == table().paths.end())
        return std::nullopt;
    return it->second;
}

QPixmap pixmap(const std::string& name, int side, std::optional<QColor> tint, qreal devicePixelRatio) {
    auto path = resourcePath(name);
    if (!path || side <= 0)
        return {};
    // Rows draw the same few symbols over and over: each drawing is parsed and rendered once.
    auto key =
        QStringLiteral("corvanta-symbol:%1:%2:%3:%4")
            .arg(*path)
            .arg(side)
            .arg(tint ? QString::number(static_cast<quint64>(tint->rgba64()), 16) : QStringLiteral("-"))
            .arg(devicePixelRatio);
    // The key holds everything that changes the pixels: path, side, tint with its alpha, and
    // ratio. Anything new that affects the drawing must join it, or stale pictures come back.
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return {};
    // A side of 12 at a ratio of 1.5 gives 18 pixels; the lower bound keeps a tiny ratio from
    // making an empty image.
    int pixels = std::max(1, qRound(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaled to fit, centred, keeping the drawing's proportions.
    QSizeF drawing =
        renderer.defaultSize().isEmpty() ? QSizeF(pixels, pixels) : QSizeF(renderer.defaultSize());
    // A 16 by 8 drawing in 32 pixels becomes 32 by 16, leaving 8 pixels above and below.
    drawing.scale(pixels, pixels, Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF((pixels - drawing.width()) / 2, (pixels - drawing.height()) / 2,
                                     drawing.width(), drawing.height()));
    if (tint) {
        // Source-in keeps the coverage already drawn and replaces its colour, so the fill shows
        // only where the symbol is.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), *tint);
    }
    // Painting must finish before the image is converted.
    painter.end();
    auto result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const std::string& name, const QColor& colour) {
    QIcon made;
    for (int side : {12, 14, 16, 24, 32}) {
        made.addPixmap(pixmap(name, side, colour), QIcon::Normal);
        QColor faded = colour;
        // Scales the colour's own alpha, so a translucent tint fades further instead of being
        // reset to 35 percent.
        faded.setAlphaF(colour.alphaF() * 0.35);
        made.addPixmap(pixmap(name, side, faded), QIcon::Disabled);
    }
    return made;
}

} // namespace corvanta::SymbolIcons
