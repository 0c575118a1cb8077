#pragma once

#include <QDir>
#include <QLayout>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace corvanta::testing {

// Renders the widget offscreen and writes it as "<name>.png" into the test build folder's "png"
// folder, for a reviewer to look at. Answers the file's path.
inline std::string snapshot(QWidget& widget, const QString& name) {
    QDir folder(QStringLiteral(CORVANTA_TEST_BINARY_DIR "/png"));
    folder.mkpath(QStringLiteral("."));
    widget.ensurePolished();
    if (auto* layout = widget.layout())
        layout->activate();
    auto path = folder.filePath(name + QStringLiteral(".png"));
    auto image = widget.grab();
    // A picture to look at is only worth its name when it holds the widget.
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path.toStdString();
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
