/*
 * Builds a single enlarged button in the middle of the widget and passes its clicks to the
 * callback given at construction.
 */
#include "Utility/StartShellButton.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QGridLayout>
#include <QPushButton>

namespace corvanta {

StartShellButton::StartShellButton(std::function<void()> onStart, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startShell"));
    auto* layout = new QGridLayout(this);
    button_ = new QPushButton(QStringLiteral("Start shell"), this);
    button_->setIcon(SymbolIcons::icon("terminal", palette().color(QPalette::ButtonText)));
    button_->setIconSize(QSize(20, 20));
    button_->setMinimumHeight(36);
    auto font = button_->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    button_->setFont(font);
    hoverHelp(button_,
              QStringLiteral("Open a host-user shell here; it runs until you close it or the app quits"));
    // The connection owns the callback, so nothing else has to keep it alive; an empty one makes
    // the click do nothing.
    connect(button_, &QPushButton::clicked, this, [onStart = std::move(onStart)] {
        if (onStart)
            onStart();
    });
    // The grid's only cell takes the whole area, so centring in it centres the button in the
    // widget.
    layout->addWidget(button_, 0, 0, Qt::AlignCenter);
}

} // namespace corvanta
