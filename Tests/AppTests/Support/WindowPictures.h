#pragma once

#include "AppTests/Support/AppRig.h"
#include "CorvantaUITests/Support/Snapshot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvanta::testing {

// Takes `top`'s picture once each of `parts` (views inside it, or `top` itself) is shown and has drawn
// itself there; saves it as `file` in the test build folder whatever came of the wait, and fails naming
// each part that stayed blank.
inline QImage takePicture(QWidget& top, const std::vector<QPointer<QWidget>>& parts,
                          const std::string& file) {
    // Views rebuilt by a change of palette or data show their new parts through posted calls: let those
    // land first, or the picture holds the gaps between the old parts and the new.
    QCoreApplication::sendPostedEvents();
    // A late reading of the dashboard may replace the rows, and with them what is pictured.
    QPointer<QWidget> kept(&top);
    QImage picture;
    auto drawn = [&] {
        if (!kept)
            return true;
        for (const auto& part : parts)
            if (!part || !part->isVisible() || part->size().isEmpty())
                return false;
        picture = kept->grab().toImage();
        for (const auto& part : parts)
            if (!drawsIn(picture, areaIn(*part, *kept)))
                return false;
        return true;
    };
    const bool shown = processEventsUntil(drawn, 10000);
    if (!kept) {
        ADD_FAILURE() << file << ": what it pictures went away";
        return picture;
    }
    EXPECT_TRUE(picture.save(QString::fromStdString(picturePath(file)))) << file;
    if (!shown) {
        ADD_FAILURE() << file << " never showed what it must";
        std::vector<const QWidget*> checked;
        for (const auto& part : parts)
            checked.push_back(part.data());
        expectDrawn(picture, *kept, checked, file);
    }
    return picture;
}

// Saves the window as "<name>.png" and, under the dark palette, as "<name>-dark.png", each once the
// views under test have drawn themselves in it. Answers the light picture.
inline QImage savePictures(QWidget& window, const std::string& name, std::vector<QPointer<QWidget>> parts) {
    auto light = takePicture(window, parts, name + ".png");
    window.setPalette(darkPalette());
    takePicture(window, parts, name + "-dark.png");
    window.setPalette(QPalette());
    return light;
}

// The same for a picture of the whole window, where nothing in particular is under test.
inline QImage savePictures(QWidget& window, const std::string& name) {
    return savePictures(window, name, {&window});
}

} // namespace corvanta::testing
