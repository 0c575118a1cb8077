/*
 * Lays out the caption, the chips and the menu button from one set of `Members`, left to right
 * with the slack at the end. The static `menu` builds the button from those members alone, so it
 * works without a row around it. The caption's colour is derived from the row's palette and has to
 * be derived again whenever that palette changes.
 */
#include "PRFeature/Views/LabelsRow.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "PRFeature/Views/LabelChips.h"
#include "PRFeature/Views/LabelsMenuButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

namespace corvanta {

LabelsRow::LabelsRow(Members members, const UserDefaults& defaults, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    caption_ = new QLabel(QStringLiteral("Labels"), this);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(InterfaceStyle(defaults).font(TextStyle::caption));
    applyColours();
    row->addWidget(caption_, 0, Qt::AlignVCenter);

    chips_ = new LabelChips(members.picked, defaults, this);
    row->addWidget(chips_, 0, Qt::AlignVCenter);
    menuButton_ = menu(members, this);
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void LabelsRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The caption carries a WindowText colour of its own, which does not follow the row's palette,
    // so it is set again here.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void LabelsRow::applyColours() {
    QPalette colours = caption_->palette();
    colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    caption_->setPalette(colours);
}

QToolButton* LabelsRow::menu(const Members& members, QWidget* parent) {
    auto* button = new LabelsMenuButton(parent);
    button->setAccessibleName(QStringLiteral("Pick labels"));

    // QToolButton::setMenu takes no ownership, so the button is made the menu's parent.
    auto* items = new QMenu(button);
    for (const auto& name : members.available) {
        // Label names come from GitHub: no '&' may become a mnemonic.
        auto title = QString::fromStdString(name);
        // A label named "R&D" becomes "R&&D", which the menu shows as "R&D".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* toggle = items->addAction(title);
        toggle->setCheckable(true);
        toggle->setChecked(std::find(members.picked.begin(), members.picked.end(), name) !=
                           members.picked.end());
        // The raw name is reported, not the escaped title, and both captures are copies because
        // `members` is only borrowed for this call.
        QObject::connect(toggle, &QAction::triggered, button, [onToggle = members.onToggle, name] {
            if (onToggle)
                onToggle(name);
        });
    }
    button->setMenu(items);
    button->setEnabled(members.isEnabled);
    hoverHelp(button, QString::fromStdString(members.help));
    return button;
}

} // namespace corvanta
