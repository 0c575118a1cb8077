/*
 * Builds one group of controls per notification event and keeps them in step with the defaults
 * store. A toggle writes its key, the store's change callback runs refresh(), and refresh() sets
 * the controls from the store again with their signals blocked. The maps filled by the constructor
 * link each event to its widgets, and refresh() relies on them being complete. The icons are drawn
 * in code, not loaded from files.
 */
#include "Settings/NotificationsSettingsPane.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "Settings/SettingsLabel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvanta {
namespace {

using Event = NotificationPreferences::Event;

QString title(Event event) {
    switch (event) {
    case Event::done:
        return QStringLiteral("Agent finished");
    case Event::blocked:
        return QStringLiteral("Agent needs input");
    case Event::output:
        return QStringLiteral("Agent output");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new event lacks its case here.
    return {};
}

QString description(Event event) {
    switch (event) {
    case Event::done:
        return QStringLiteral("A turn completed; the answer is waiting.");
    case Event::blocked:
        return QStringLiteral("A question or approval is waiting.");
    case Event::output:
        return QStringLiteral(
            "Unread output once the agent pauses for you; streaming output never counts, and "
            "this never chimes.");
    }
    return {};
}

QString iconHelp(Event event) {
    switch (event) {
    case Event::done:
        return QStringLiteral("The sidebar's turn-done icon");
    case Event::blocked:
        return QStringLiteral("The sidebar's waiting-on-input icon");
    case Event::output:
        return QStringLiteral("The sidebar's unread dot");
    }
    return {};
}

// The sidebar's mark of the event: a filled green check, an orange question mark, or the accent dot.
QPixmap iconPicture(Event event, const QPalette& palette, qreal scale) {
    const int side = 16;
    // The pixmap is sized in device pixels while the painter works in logical ones: at scale 2 it
    // holds 32 by 32 pixels, yet the shapes below still use coordinates from 0 to 16.
    QPixmap picture(QSize(side, side) * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (event == Event::output) {
        painter.setBrush(palette.color(QPalette::Highlight));
        // A 6-wide dot from 5 to 11, centred on 8 like the 14-wide disc further down, so the marks
        // line up from row to row.
        painter.drawEllipse(QRectF(5, 5, 6, 6));
        return picture;
    }
    painter.setBrush(event == Event::done ? InterfaceColors::green(palette)
                                          : InterfaceColors::orange(palette));
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    // The disc was filled without an outline; the check's strokes and the question mark's glyph
    // both need a pen, so one is set again here.
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (event == Event::done) {
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.7), QPointF(11.5, 5.5)}));
    } else {
        QFont font = painter.font();
        font.setBold(true);
        // Sized in pixels, not points, so that the glyph keeps its proportion to the 16-pixel disc
        // whatever the screen's DPI.
        font.setPixelSize(11);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("?"));
    }
    return picture;
}

} // namespace

NotificationsSettingsPane::NotificationsSettingsPane(ObservableDefaults& defaults, CompletionSound& sound,
                                                     SoundFileChooser chooser, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    auto* page = new QVBoxLayout(this);
    // The lambdas below capture this reference and use it after the constructor has returned; they
    // refer to the store itself, which must outlive the pane.
    UserDefaults& store = defaults_.store();
    for (Event event : NotificationPreferences::allCases) {
        auto* form = new QFormLayout;
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setContentsMargins(12, 6, 0, 12);
        page->addLayout(form);

        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(iconPicture(event, palette(), devicePixelRatioF()));
        icon->setToolTip(iconHelp(event));
        icon->setAccessibleName(QString());
        icon->setFocusPolicy(Qt::NoFocus);
        auto* enabled = new QCheckBox(title(event));
        line->addWidget(icon);
        line->addWidget(enabled);
        line->addStretch();
        form->addRow(line);

        auto* badge = new QCheckBox(QStringLiteral("Count in the badge"));
        form->addRow(badge);
        form->addRow(makeSettingsCaption(description(event)));
        // An event without a sound key gets no picker and no entry in sounds_, which is how
        // soundPicker() comes to return nullptr for it.
        if (NotificationPreferences::soundKey(event)) {
            auto* picker = new SoundPicker(event, defaults_, sound, chooser);
            form->addRow(picker);
            sounds_[event] = picker;
        }
        enabled_[event] = enabled;
        badge_[event] = badge;
        icons_[event] = icon;

        // Both keys are copied into the lambdas, since these locals end with each turn of the
        // loop.
        std::string enabledKey = NotificationPreferences::enabledKey(event);
        std::string badgeKey = NotificationPreferences::badgeKey(event);
        // The toggled signal also fires when code changes the box, not just on a click, which is
        // why refresh() has to block it.
        connect(enabled, &QCheckBox::toggled, this,
                [&store, enabledKey](bool on) { store.set(enabledKey, on); });
        connect(badge, &QCheckBox::toggled, this, [&store, badgeKey](bool on) { store.set(badgeKey, on); });
        defaults_.onChange(enabledKey, this, [this] { refresh(); });
        defaults_.onChange(badgeKey, this, [this] { refresh(); });
    }
    page->addStretch();
    // Has to come after the loop: refresh() looks up every event with at(), which throws for one
    // that has no entry yet.
    refresh();
}

SoundPicker* NotificationsSettingsPane::soundPicker(Event event) const {
    // Uses find() where the other lookups use at(), because a missing picker is a normal case.
    auto found = sounds_.find(event);
    return found == sounds_.end() ? nullptr : found->second;
}

void NotificationsSettingsPane::refresh() {
    const UserDefaults& store = defaults_.store();
    for (Event event : NotificationPreferences::allCases) {
        {
            // Without the blocker, setChecked() would emit toggled and write the value just read
            // back to the store. The braces end the block before the next control is handled.
            QSignalBlocker blocker(enabled_.at(event));
            enabled_.at(event)->setChecked(NotificationPreferences::notifies(store, event));
        }
        {
            QSignalBlocker blocker(badge_.at(event));
            badge_.at(event)->setChecked(NotificationPreferences::badges(store, event));
        }
        if (auto* picker = soundPicker(event))
            picker->refresh();
    }
}

} // namespace corvanta
