/*
 * Reads the setting through isShown_ at each click and hands its opposite to setShown_, keeping no
 * copy of the state. The help is renewed by the defaults' notice of a change rather than by the
 * click, so it also follows changes made elsewhere.
 */
#include "Window/UtilityToggleButton.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/NamedColour.h"

#include <QEvent>
#include <QKeySequence>

namespace corvanta {

UtilityToggleButton::UtilityToggleButton(std::function<bool()> isShown, std::function<void(bool)> setShown,
                                         ObservableDefaults& defaults, QWidget* parent)
    : QToolButton(parent), isShown_(std::move(isShown)), setShown_(std::move(setShown)) {
    setObjectName(QStringLiteral("utilityToggle"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setText(QString::fromLatin1(title));
    setAccessibleName(QString::fromLatin1(title));
    setIcon(SymbolIcons::icon("sidebar.right", resolved(NamedColour::secondary, palette())));
    setIconSize(QSize(16, 16));
    // Neither function is checked for being empty, so both must be callable; isShown_ is already
    // called during construction, by followSetting.
    connect(this, &QToolButton::clicked, this, [this] { setShown_(!isShown_()); });
    defaults.onChange("showsUtilityPane", this, [this] { followSetting(); });
    followSetting();
}

QString UtilityToggleButton::helpText(bool isShown) {
    return isShown ? QStringLiteral("Hide the utility pane") : QStringLiteral("Show the utility pane");
}

QString UtilityToggleButton::shortcutText() {
    // Only text for the help: nothing here binds the key, so a new key for the menu command has to
    // be repeated here.
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U).toString(QKeySequence::NativeText);
}

void UtilityToggleButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setIcon(SymbolIcons::icon("sidebar.right", resolved(NamedColour::secondary, palette())));
}

void UtilityToggleButton::followSetting() {
    hoverHelp(this, helpText(isShown_()), shortcutText());
}

} // namespace corvanta
