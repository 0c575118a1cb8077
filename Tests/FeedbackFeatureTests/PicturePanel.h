#pragma once

// A panel of a popover's width stacking views, in the light or the dark appearance, to be rendered.

#include "CorvantaUITests/Support/Snapshot.h"
#include "CorvantaUITests/Support/TestApplication.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace corvanta::testing {

struct PicturePanel {
    bool applicationMade = (application(), true); // before the first widget
    QWidget panel;
    QVBoxLayout* column;

    explicit PicturePanel(bool dark, int width = 420) {
        if (dark)
            panel.setPalette(darkPalette());
        panel.setAutoFillBackground(true);
        column = new QVBoxLayout(&panel);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(6);
        panel.setFixedWidth(width);
    }

    template <class View> View* add(View* view) {
        column->addWidget(view);
        return view;
    }
    QLabel* caption(const QString& text) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
        return label;
    }

    // Lays the panel out at its width and renders it as "<name>[Dark].png".
    QImage render(const QString& name, bool dark) {
        column->addStretch(1);
        panel.show();
        // Wrapped texts learn their width in the first pass and their height in the next.
        for (int pass = 0; pass < 3; ++pass) {
            processEventsUntil([] { return true; });
            const int height = panel.heightForWidth(panel.width());
            const int wanted = height > 0 ? height : panel.sizeHint().height();
            if (wanted == panel.height())
                break;
            panel.setFixedHeight(wanted);
        }
        processEventsUntil([] { return true; });
        return snapshot(panel, name + (dark ? QStringLiteral("Dark") : QString()));
    }
};

} // namespace corvanta::testing
