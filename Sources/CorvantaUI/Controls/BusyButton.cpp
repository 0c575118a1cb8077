#include "CorvantaUI/Controls/BusyButton.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Status/Spinner.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace corvanta {

namespace {

constexpr int imageSide = 14;
// How strongly a disabled face draws its title: as strongly as a disabled symbol.
constexpr double disabledOpacity = 0.35;

// Runs the action to its end; the button, if it still exists, turns idle again.
template <class Button>
QCoro::Task<> runAction(ButtonAction action, QPointer<Button> button, void (Button::*idle)()) {
    try {
        auto running = action();
        co_await running;
    } catch (...) {
        // The action reports its own failures; the button only has to come back.
    }
    if (button)
        ((*button).*idle)();
}

// The palette a widget would have without colours of its own: its window's now.
QPalette naturalPalette(const QWidget& widget) {
    return widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
}

void animate(QGraphicsOpacityEffect* effect, double to) {
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(Motion::quickMilliseconds);
    animation->setEasingCurve(Motion::quickCurve());
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

BusyButton::BusyButton(Options options, ButtonAction action, QWidget* parent)
    : QPushButton(parent), options_(std::move(options)), action_(std::move(action)) {
    if (options_.keepsTitle)
        options_.busyTitle = options_.title;
    face_ = new QWidget(this);
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* stack = new QGridLayout(face_);
    stack->setContentsMargins(0, 0, 0, 0);
    normal_ = stateLabel(options_.title, false, options_.richTitle);
    busy_ = stateLabel(options_.busyTitle, true, std::nullopt);
    // Both faces share one cell, so the button keeps the wider one's size.
    stack->addWidget(normal_, 0, 0, Qt::AlignCenter);
    stack->addWidget(busy_, 0, 0, Qt::AlignCenter);
    normalOpacity_ = new QGraphicsOpacityEffect(normal_);
    normalOpacity_->setOpacity(1);
    normal_->setGraphicsEffect(normalOpacity_);
    busyOpacity_ = new QGraphicsOpacityEffect(busy_);
    busyOpacity_->setOpacity(0);
    busy_->setGraphicsEffect(busyOpacity_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(face_, 0, Qt::AlignCenter);

    connect(this, &QPushButton::clicked, this, &BusyButton::tap);
    applyProminence();
    applyFaceColours();
    applyState();
}

QWidget* BusyButton::stateLabel(const QString& text, bool spinning, const std::optional<QString>& rich) {
    auto* label = new QWidget(face_);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    if (spinning) {
        row->addWidget(new Spinner(imageSide, label), 0, Qt::AlignVCenter);
    } else if (options_.systemImage) {
        auto* image = new QLabel(label);
        image->setObjectName(QStringLiteral("symbol"));
        image->setFixedSize(imageSide, imageSide);
        image->setPixmap(SymbolIcons::pixmap(*options_.systemImage, imageSide,
                                             palette().color(QPalette::ButtonText), devicePixelRatioF()));
        row->addWidget(image, 0, Qt::AlignVCenter);
    } else if (options_.assetImage) {
        auto* image = new QLabel(label);
        image->setFixedSize(imageSide, imageSide);
        image->setScaledContents(true);
        // The application's images are the icon table's octicons, drawn as templates in the text colour.
        auto asset = options_.assetImage->toStdString();
        image->setPixmap(SymbolIcons::resourcePath(asset)
                             ? SymbolIcons::pixmap(asset, imageSide, palette().color(QPalette::ButtonText),
                                                   devicePixelRatioF())
                             : QPixmap(*options_.assetImage));
        row->addWidget(image, 0, Qt::AlignVCenter);
    }
    if (rich) {
        auto* title = new QLabel(*rich, label);
        title->setTextFormat(Qt::RichText);
        row->addWidget(title, 0, Qt::AlignVCenter);
    } else if (!text.isEmpty()) {
        auto* title = OutsideText::label(text, label);
        row->addWidget(title, 0, Qt::AlignVCenter);
    }
    return label;
}

QString BusyButton::spokenTitle() const {
    QString text = isBusy_ ? options_.busyTitle : options_.title;
    if (!text.isEmpty())
        return text;
    return options_.accessibilityLabel.value_or(QString());
}

void BusyButton::tap() {
    if (isBusy_ || options_.disabled)
        return;
    setBusy(true);
    runAction<BusyButton>(action_, QPointer<BusyButton>(this), &BusyButton::applyIdle);
}

void BusyButton::setActionDisabled(bool disabled) {
    if (options_.disabled == disabled)
        return;
    options_.disabled = disabled;
    applyState();
}

void BusyButton::applyIdle() {
    setBusy(false);
}

void BusyButton::setBusy(bool busy) {
    if (busy == isBusy_)
        return;
    isBusy_ = busy;
    animate(normalOpacity_, busy ? 0 : 1);
    animate(busyOpacity_, busy ? 1 : 0);
    applyState();
}

void BusyButton::applyState() {
    setEnabled(!options_.disabled && !isBusy_);
    setAccessibleName(spokenTitle());
    if (auto* symbol = normal_->findChild<QLabel*>(QStringLiteral("symbol")))
        symbol->setAccessibleName(spokenTitle());
}

void BusyButton::applyProminence() {
    if (!options_.prominent)
        return;
    // Taken from the palette the button would have without its own colours: its own would keep the
    // colours of the palette it was made under.
    const QPalette natural = naturalPalette(*this);
    QPalette colours = palette();
    // A refused prominent button keeps the usual disabled look, or it would read as pressable.
    colours.setColor(QPalette::Button, natural.color(QPalette::Highlight));
    colours.setColor(QPalette::ButtonText, natural.color(QPalette::HighlightedText));
    colours.setColor(QPalette::Disabled, QPalette::Button,
                     natural.color(QPalette::Disabled, QPalette::Button));
    colours.setColor(QPalette::Disabled, QPalette::ButtonText,
                     natural.color(QPalette::Disabled, QPalette::ButtonText));
    // Unchanged colours change nothing, so the palette change this causes ends here.
    setPalette(colours);
    setAutoFillBackground(false);
}

void BusyButton::applyFaceColours() {
    // The titles are labels on the button, drawn in the button text colour, and in its disabled colour
    // when the button is disabled. A palette's disabled colours may equal its normal ones (a dark one
    // often does), and a refused button then reads as pressable: the face takes the title colour faded.
    // A prominent button refused looks as any refused button: its title fades the usual text colour.
    QColor faded = (options_.prominent ? naturalPalette(*this) : palette())
                       .color(QPalette::Active, QPalette::ButtonText);
    faded.setAlphaF(faded.alphaF() * disabledOpacity);
    QPalette colours = face_->palette();
    for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        colours.setColor(QPalette::Disabled, role, faded);
    face_->setPalette(colours);
}

double BusyButton::normalFaceOpacity() const {
    return normalOpacity_->opacity();
}

double BusyButton::busyFaceOpacity() const {
    return busyOpacity_->opacity();
}

QSize BusyButton::sizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    QSize contents = face_->sizeHint() + QSize(16, 6);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

QSize BusyButton::minimumSizeHint() const {
    return sizeHint();
}

void BusyButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
}

void BusyButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        applyProminence();
    if (event->type() != QEvent::PaletteChange)
        return;
    applyProminence();
    applyFaceColours();
    if (options_.systemImage)
        if (auto* symbol = normal_->findChild<QLabel*>(QStringLiteral("symbol")))
            symbol->setPixmap(SymbolIcons::pixmap(*options_.systemImage, imageSide,
                                                  palette().color(QPalette::ButtonText),
                                                  devicePixelRatioF()));
}

RefreshButton::RefreshButton(ButtonAction action, QWidget* parent)
    : QPushButton(parent), action_(std::move(action)) {
    setIcon(SymbolIcons::icon("arrow.clockwise", palette().color(QPalette::ButtonText)));
    setIconSize(QSize(14, 14));
    setAccessibleName(QStringLiteral("Refresh"));
    connect(this, &QPushButton::clicked, this, &RefreshButton::tap);
}

void RefreshButton::tap() {
    if (isBusy_)
        return;
    isBusy_ = true;
    setEnabled(false);
    runAction<RefreshButton>(action_, QPointer<RefreshButton>(this), &RefreshButton::applyIdle);
}

void RefreshButton::applyIdle() {
    isBusy_ = false;
    setEnabled(true);
}

void RefreshButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setIcon(SymbolIcons::icon("arrow.clockwise", palette().color(QPalette::ButtonText)));
}

} // namespace corvanta
