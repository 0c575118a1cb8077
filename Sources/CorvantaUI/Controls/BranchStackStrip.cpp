/*
 * Builds a one-line row of a base label, branch buttons and arrows inside a scroll area, then
 * styles it from the font settings and the palette. The constructor fills the row once through
 * build; the stack, the selection and the enabled states have no setter, so showing others takes a
 * new strip. Fonts and colours are applied separately, so a font change or a palette change
 * restyles the existing widgets. Clicks on a branch go out through onSelect_ and leave the strip's
 * own look as it was.
 */
#include "CorvantaUI/Controls/BranchStackStrip.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace corvanta {

namespace {

// The window text colour at 30% opacity on a dark palette and 26% on a light one.
QColor tertiary(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(InterfaceColors::isDark(palette) ? 0.3 : 0.26);
    return colour;
}

// Covers the disabled state too, so a branch that can't be clicked keeps the colour given here
// instead of the palette's dimmed one.
void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(role, colour);
    colours.setColor(QPalette::Disabled, role, colour);
    widget->setPalette(colours);
}

// A context menu with "Copy branch name" on the holder, which gets the click also when the name's own
// button is disabled.
void offerCopy(QWidget* holder, const QString& branch) {
    // With this policy Qt emits the signal instead of calling the widget's own context menu
    // handler. The holder is also the connection's context, so the captured pointer is not used
    // after the holder is destroyed.
    holder->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(holder, &QWidget::customContextMenuRequested, holder,
                     [holder, branch](const QPoint& at) {
                         QMenu menu(holder);
                         menu.addAction(copyBranchNameAction(branch, &menu));
                         // The position arrives in the holder's coordinates, while exec expects
                         // screen coordinates.
                         menu.exec(holder->mapToGlobal(at));
                     });
}

} // namespace

BranchStackStrip::BranchStackStrip(BranchStack stack, std::string selected,
                                   std::function<bool(const std::string&)> isEnabled,
                                   std::function<void(const std::string&)> onSelect,
                                   const UserDefaults& defaults, QWidget* parent)
    : QScrollArea(parent), defaults_(&defaults), stack_(std::move(stack)), selected_(std::move(selected)),
      isEnabled_(std::move(isEnabled)), onSelect_(std::move(onSelect)) {
    // Must come before build, which calls isEnabled_ for each branch without a check; calling an
    // empty std::function throws. onSelect_ may stay empty, as it is tested on each click.
    if (!isEnabled_)
        isEnabled_ = [](const std::string&) { return true; };
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    build();
}

void BranchStackStrip::build() {
    auto* row = new QWidget();
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(6);

    auto addArrow = [&] {
        auto* arrow = new QLabel(QStringLiteral("\u2190"), row);
        arrows_.push_back(arrow);
        items_.push_back(arrow);
        layout->addWidget(arrow, 0, Qt::AlignVCenter);
    };

    // With base "main" and branches "a" and "b" the row reads main ← a ← b: one arrow after the
    // base, then one between neighbouring branches.
    if (stack_.base) {
        base_ = OutsideText::label(QString::fromStdString(*stack_.base), row);
        offerCopy(base_, QString::fromStdString(*stack_.base));
        items_.push_back(base_);
        layout->addWidget(base_, 0, Qt::AlignVCenter);
        addArrow();
    }
    for (std::size_t index = 0; index < stack_.branches.size(); ++index) {
        const auto& branch = stack_.branches[index];
        auto* holder = new QWidget(row);
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(holder);
        button->setFlat(true);
        // Qt reads a single ampersand in button text as a shortcut mark, so "fix&go" is set as
        // "fix&&go" to show correctly. The accessible name keeps the real spelling.
        button->setText(QString::fromStdString(branch).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setAccessibleName(QString::fromStdString(branch));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
        // Asked once, here; a later change in the answer does not reach the button.
        bool enabled = isEnabled_(branch);
        button->setEnabled(enabled);
        // A disabled name lets its clicks through to the holder, whose menu still copies it.
        button->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
        hoverHelp(button, QString::fromLatin1(branch == stack_.checkedOut ? checkedOutHelp : otherHelp));
        connect(button, &QPushButton::clicked, this, [this, branch] {
            if (onSelect_)
                onSelect_(branch);
        });
        offerCopy(holder, QString::fromStdString(branch));
        holderLayout->addWidget(button);
        buttons_.emplace_back(branch, button);
        // The button and not its holder, because itemTexts recognises only labels and buttons.
        items_.push_back(button);
        layout->addWidget(holder, 0, Qt::AlignVCenter);
        if (index + 1 < stack_.branches.size())
            addArrow();
    }
    layout->addStretch(1);
    // Has to precede applyFonts, which measures the row through widget(). The scroll area owns the
    // row from here on.
    setWidget(row);
    applyFonts();
    applyColours();
}

void BranchStackStrip::followFonts(ObservableDefaults& defaults) {
    // The observed settings only trigger the update; applyFonts takes the fonts from the defaults
    // given to the constructor, which must outlive the strip.
    onFontChange(defaults, this, [this] { applyFonts(); });
}

void BranchStackStrip::applyFonts() {
    const QFont caption = InterfaceStyle(*defaults_).font(TextStyle::caption);
    if (base_)
        base_->setFont(caption);
    for (auto* arrow : arrows_)
        arrow->setFont(caption);
    for (const auto& [branch, button] : buttons_) {
        QFont font = caption;
        // Weight marks the selected branch, colour the checked-out one, so one branch can carry
        // both.
        font.setWeight(branch == selected_ ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
    }
    // The strip is one line high in whatever font it has now.
    widget()->layout()->activate();
    // Activating the layout first makes the size hint reflect the new fonts at once. With the
    // margins of 3 above and below, items 16 high give a strip of 22.
    setFixedHeight(widget()->sizeHint().height());
}

void BranchStackStrip::applyColours() {
    // Reads the strip's own palette, which the colours set on the children do not alter, so
    // repeated calls give the same result.
    auto colours = palette();
    if (base_)
        setTextColour(base_, QPalette::WindowText, InterfaceColors::secondaryLabel(colours));
    for (auto* arrow : arrows_)
        setTextColour(arrow, QPalette::WindowText, tertiary(colours));
    for (const auto& [branch, button] : buttons_)
        setTextColour(button, QPalette::ButtonText,
                      branch == stack_.checkedOut ? colours.color(QPalette::WindowText)
                                                  : InterfaceColors::secondaryLabel(colours));
}

void BranchStackStrip::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // The children hold colours of their own and would not follow a switch between light and dark
    // by themselves.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

QStringList BranchStackStrip::itemTexts() const {
    QStringList texts;
    for (auto* item : items_) {
        // Buttons answer with their accessible name, since their text may hold doubled ampersands.
        if (auto* label = qobject_cast<QLabel*>(item))
            texts << label->text();
        else if (auto* button = qobject_cast<QPushButton*>(item))
            texts << button->accessibleName();
    }
    return texts;
}

QPushButton* BranchStackStrip::buttonFor(const std::string& branch) const {
    for (const auto& [name, button] : buttons_)
        if (name == branch)
            return button;
    // Also the answer for the base, which is a label and not among the buttons.
    return nullptr;
}

} // namespace corvanta
