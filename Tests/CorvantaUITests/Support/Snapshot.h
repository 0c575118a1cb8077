#pragma once

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace corvanta::testing {

// How far apart two colours are: the largest difference of their red, green and blue.
inline int colourDistance(QColor a, QColor b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The picture's pixels in `area` (in the widget's own units) within `tolerance` of `colour`, or,
// with `like` false, further from it than that.
inline int countPixels(const QImage& picture, const QRect& area, QColor colour, bool like,
                       int tolerance = 24) {
    double scale = picture.devicePixelRatio();
    QRect pixels(QPoint(static_cast<int>(area.left() * scale), static_cast<int>(area.top() * scale)),
                 QSize(static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale)));
    pixels &= picture.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += (colourDistance(picture.pixelColor(x, y), colour) <= tolerance) == like;
    return count;
}
inline int pixelsLike(const QImage& picture, const QRect& area, QColor colour, int tolerance = 24) {
    return countPixels(picture, area, colour, true, tolerance);
}
inline int pixelsUnlike(const QImage& picture, const QRect& area, QColor colour, int tolerance = 24) {
    return countPixels(picture, area, colour, false, tolerance);
}

// The colour most pixels of the area have: the background a view drew there.
inline QColor commonColour(const QImage& picture, const QRect& area) {
    std::map<QRgb, int> counts;
    double scale = picture.devicePixelRatio();
    QRect pixels(QPoint(static_cast<int>(area.left() * scale), static_cast<int>(area.top() * scale)),
                 QSize(static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale)));
    pixels &= picture.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// `over` at `alpha` drawn on `under`.
inline QColor blended(QColor over, double alpha, QColor under) {
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

// The picture's pixels in `area` drawn in `colour` over `background`, at least half covered: nearer to
// the colour than to the background. A translucent colour counts as shown over the background.
inline int pixelsTowards(const QImage& picture, const QRect& area, QColor colour, QColor background) {
    QColor shown = colour.alpha() == 255 ? colour : blended(colour, colour.alphaF(), background);
    double scale = picture.devicePixelRatio();
    QRect pixels(QPoint(static_cast<int>(area.left() * scale), static_cast<int>(area.top() * scale)),
                 QSize(static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale)));
    pixels &= picture.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            QColor pixel = picture.pixelColor(x, y);
            count += colourDistance(pixel, shown) < colourDistance(pixel, background);
        }
    return count;
}

// The pixel in `area` furthest from the background: where a text or a line is drawn fully.
inline QColor strongestInk(const QImage& picture, const QRect& area, QColor background) {
    double scale = picture.devicePixelRatio();
    QRect pixels(QPoint(static_cast<int>(area.left() * scale), static_cast<int>(area.top() * scale)),
                 QSize(static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale)));
    pixels &= picture.rect();
    QColor strongest = background;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            QColor pixel = picture.pixelColor(x, y);
            if (colourDistance(pixel, background) > colourDistance(strongest, background))
                strongest = pixel;
        }
    return strongest;
}

// Where a view inside `top` lies, in `top`'s units.
inline QRect areaIn(const QWidget& view, const QWidget& top) {
    return QRect(view.mapTo(&top, QPoint(0, 0)), view.size());
}

// Whether a view drew something in `area` of the picture: enough pixels unlike the area's most common
// colour, its background. A view that painted nothing leaves its area in one colour.
inline bool drawsIn(const QImage& picture, const QRect& area, int least = 8) {
    return !area.isEmpty() && pixelsUnlike(picture, area, commonColour(picture, area)) >= least;
}

// Checks that each of `parts`, views inside `top`, drew something in its own area of `top`'s picture:
// a view under test that stays blank fails, whatever else the picture holds.
inline void expectDrawn(const QImage& picture, const QWidget& top, const std::vector<const QWidget*>& parts,
                        const std::string& name) {
    for (const auto* part : parts) {
        if (!part) {
            ADD_FAILURE() << name << ": a view it must show is missing";
            continue;
        }
        const auto what = part->objectName().isEmpty() ? std::string(part->metaObject()->className())
                                                       : part->objectName().toStdString();
        EXPECT_TRUE(part == &top || part->isVisibleTo(&top)) << name << ": " << what << " is hidden";
        EXPECT_TRUE(drawsIn(picture, areaIn(*part, top))) << name << ": " << what << " drew nothing";
    }
}

// Checks that the menu's picture shows each of its entries other than separators, each in its own place.
inline void expectActionsDrawn(const QImage& picture, const QMenu& menu, const std::string& name) {
    EXPECT_FALSE(menu.actions().isEmpty()) << name << ": the menu is empty";
    for (auto* action : menu.actions()) {
        if (!action->isSeparator()) {
            EXPECT_TRUE(drawsIn(picture, menu.actionGeometry(action)))
                << name << ": " << action->text().toStdString() << " is not drawn";
        }
    }
}

// Renders the widget offscreen and writes it as "<name>.png" into the test build folder's "png"
// folder, for a reviewer to look at. Answers the picture, for the test to check what it must show.
inline QImage snapshot(QWidget& widget, const QString& name) {
    QDir folder(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png"));
    folder.mkpath(QStringLiteral("."));
    widget.ensurePolished();
    if (auto* layout = widget.layout())
        layout->activate();
    auto path = folder.filePath(name + QStringLiteral(".png"));
    auto image = widget.grab();
    // A picture to look at is only worth its name when it holds the widget: one that shows nothing but
    // the widget's background is a view that drew nothing.
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    auto picture = image.toImage();
    QColor background = widget.palette().color(widget.backgroundRole());
    EXPECT_GT(pixelsUnlike(picture, widget.rect(), background, 0), 0)
        << name.toStdString() << " shows nothing but its background";
    return picture;
}

// A dark palette, derived from the standard one by swapping the light and dark roles.
inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    palette.setColor(QPalette::Base, QColor(22, 22, 24));
    palette.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    palette.setColor(QPalette::Button, QColor(50, 50, 54));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(64, 156, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 156));
    palette.setColor(QPalette::Mid, QColor(70, 70, 74));
    palette.setColor(QPalette::Light, QColor(80, 80, 84));
    palette.setColor(QPalette::Dark, QColor(15, 15, 16));
    return palette;
}

} // namespace corvanta::testing
