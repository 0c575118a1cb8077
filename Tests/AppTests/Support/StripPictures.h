#pragma once

#include "AppTests/Support/WindowPictures.h"

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

namespace corvanta::testing {

// Saves one part of the window as "<name>.png" and, with the window under the dark palette, as
// "<name>-dark.png", each once the part and the views in it that must show (`shown`) have drawn
// themselves. Answers the light picture.
inline QImage savePartPictures(QWidget& window, QWidget& part, const std::string& name,
                               std::vector<QPointer<QWidget>> shown = {}) {
    shown.insert(shown.begin(), &part);
    QPointer<QWidget> kept(&part);
    auto light = takePicture(part, shown, name + ".png");
    window.setPalette(darkPalette());
    if (kept)
        takePicture(*kept, shown, name + "-dark.png");
    window.setPalette(QPalette());
    return light;
}

} // namespace corvanta::testing
