#pragma once
// A question a menu entry opens once its reading is in: the shown top-level message box of that name.

#include "CorvantaUITests/Support/TestApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace corvanta::testing {

// The window, or null when none opened.
inline QPointer<QMessageBox> openedQuestion(const QString& objectName) {
    QPointer<QMessageBox> box;
    processEventsUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == objectName && widget->isVisible())
                box = qobject_cast<QMessageBox*>(widget);
        return !box.isNull();
    });
    return box;
}

} // namespace corvanta::testing
