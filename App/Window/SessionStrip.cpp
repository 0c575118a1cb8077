/*
 * Builds the bar above a worktree row's column once, in the constructor, either for a host
 * directory or for a session. Building collects the image labels in marks_ without drawing them;
 * paintMarks fills them as the last step and again when the palette changes. The session's name
 * lies outside the bar's layout, so an event filter on the bar calls placeName to centre and
 * shorten it. The close button and the context menu act through copies of the hooks and the
 * session.
 */
#include "Window/SessionStrip.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Styles/NamedColour.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The mark drawn when the icon table lacks the image asked for: a neutral terminal.
constexpr const char* neutralImage = "terminal";

// No colour means that the image keeps its own. The switch has no default, so a compiler can warn
// when a new tint has no case here.
std::optional<QColor> tintColour(MarkTint tint, const QPalette& palette) {
    switch (tint) {
    case MarkTint::ownColours:
        return std::nullopt;
    case MarkTint::secondary:
        return resolved(NamedColour::secondary, palette);
    case MarkTint::green:
        return resolved(NamedColour::green, palette);
    case MarkTint::orange:
        return resolved(NamedColour::orange, palette);
    }
    return std::nullopt;
}

QWidget* horizontalLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("stripDivider"));
    line->setFixedHeight(1);
    // Filled through a palette role, the line follows a change of palette by itself and needs no
    // part in paintMarks.
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Mid);
    return line;
}

} // namespace

std::optional<SessionStrip::Facts> SessionStrip::factsFor(const WorktreeItem& row, bool parksToggle) {
    if (!row.worktree.isHostDirectory && !row.session)
        return std::nullopt;
    Facts facts;
    facts.path = row.worktree.path;
    facts.isHostDirectory = row.worktree.isHostDirectory;
    // A host directory shows no session controls, whatever its session field holds.
    if (!facts.isHostDirectory)
        facts.session = row.session;
    facts.parksToggle = parksToggle;
    return facts;
}

SessionStrip::SessionStrip(Facts facts, Hooks hooks, const InterfaceStyle& style, QWidget* parent)
    : QWidget(parent), facts_(std::move(facts)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("sessionStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("sessionStripBar"));
    column->addWidget(bar_);
    column->addWidget(horizontalLine(this));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    // Facts can also be passed in without going through factsFor, so a missing session takes the
    // host branch; the dereference in the other branch then has a value.
    if (facts_.isHostDirectory || !facts_.session)
        buildHost(style);
    else
        buildSession(*facts_.session, style);
    // Fixed in height, the strip takes only its size hint and leaves the rest of the column to
    // what lies below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SessionStrip::buildHost(const InterfaceStyle& style) {
    auto* row = static_cast<QHBoxLayout*>(bar_->layout());
    auto* label = new QWidget(bar_);
    label->setObjectName(QStringLiteral("hostDirectory"));
    auto* inner = new QHBoxLayout(label);
    inner->setContentsMargins(8, 3, 8, 3);
    inner->setSpacing(4);
    const auto font = style.font(TextStyle::callout);
    hostIcon_ = new QLabel(label);
    hostIcon_->setObjectName(QStringLiteral("hostIcon"));
    // The icon's side is the height of a text line, so it grows and shrinks with the interface
    // font.
    const int side = QFontMetrics(font).height();
    hostIcon_->setFixedSize(side, side);
    inner->addWidget(hostIcon_);
    auto* path = new QLabel(QString::fromStdString(facts_.path), label);
    path->setObjectName(QStringLiteral("hostPath"));
    // Left to detect the format itself, QLabel could render a path that looks like markup as rich
    // text.
    path->setTextFormat(Qt::PlainText);
    path->setFont(font);
    inner->addWidget(path);
    row->addWidget(label);
    row->addStretch(1);
    addToggle();
    hoverHelp(bar_, QString::fromLatin1(hostHelp));
    // Comes last because paintMarks skips hostIcon_ while it is null and takes the pixmap's size
    // from the label's fixed width.
    paintMarks();
}

// Fills the bar from left to right: agent mark, state glyph, stretch, close button, toggle. The
// name is added outside that row, which is why the bar's minimum height and the name's place have
// to be worked out by hand.
void SessionStrip::buildSession(const AgentSession& session, const InterfaceStyle& style) {
    auto* row = static_cast<QHBoxLayout*>(bar_->layout());
    row->addSpacing(8);
    row->addWidget(markLabel(agentMark(session), "agentMark"));
    const auto glyphMark = stateGlyph(session);
    auto* glyph = markLabel(glyphMark, "stateGlyph");
    row->addWidget(glyph);
    if (glyphMark.pulses) {
        auto* effect = new QGraphicsOpacityEffect(glyph);
        effect->setOpacity(1);
        glyph->setGraphicsEffect(effect);
        pulse_ = new QPropertyAnimation(effect, "opacity", glyph);
        pulse_->setDuration(1200);
        // One beat lasts 1200 ms: full opacity at 0, 0.3 at 600 ms and full again at the end, so
        // the endless loop starts over without a jump. The glyph owns both the effect and the
        // animation, which end with it.
        pulse_->setKeyValueAt(0, 1.0);
        pulse_->setKeyValueAt(0.5, 0.3);
        pulse_->setKeyValueAt(1, 1.0);
        pulse_->setEasingCurve(QEasingCurve::InOutSine);
        pulse_->setLoopCount(-1);
        pulse_->start();
    }
    row->addStretch(1);

    auto* close = close_ = new QToolButton(bar_);
    close->setObjectName(QStringLiteral("closeSession"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIconSize(QSize(markSide, markSide));
    close->setAccessibleName(QStringLiteral("Close session"));
    hoverHelp(close, QString::fromLatin1(closeHelp));
    // The handler carries its own copies of the hook and the session; with an empty hook a click
    // does nothing.
    connect(close, &QToolButton::clicked, this, [onClose = hooks_.onClose, session] {
        if (onClose)
            onClose(session);
    });
    row->addWidget(close);
    row->addSpacing(8);
    addToggle();

    // Centred across the whole bar, whatever the controls at its ends; under them, so they stay clickable.
    name_ = new QLabel(QString::fromStdString(session.name), bar_);
    name_->setObjectName(QStringLiteral("sessionName"));
    // The accessible name doubles as the store of the whole name: placeName overwrites the label's
    // text with a shortened one and reads the full one back from here.
    name_->setAccessibleName(QString::fromStdString(session.name));
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(style.font(TextStyle::callout, std::nullopt, true));
    name_->setContentsMargins(0, 3, 0, 3);
    name_->setAlignment(Qt::AlignCenter);
    hoverHelp(name_, QString::fromLatin1(nameHelp));
    name_->lower();
    // The layout does not know the name, so its height has to be reserved here; the 8 stands for
    // the row's margins of 4 above and 4 below.
    bar_->setMinimumHeight(name_->sizeHint().height() + 8);

    bar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = makeContextMenu(this);
        // popup returns at once, and each request makes a new menu. Without deletion on close they
        // would pile up as children of the strip.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(bar_->mapToGlobal(at));
    });
    // The bar is watched rather than the strip because the name is placed in the bar's
    // coordinates. Qt lets a widget's layout handle a resize before the event filters run, so
    // placeName meets the controls in their new positions.
    bar_->installEventFilter(this);
    paintMarks();
}

QLabel* SessionStrip::markLabel(const SessionMark& mark, const char* objectName) {
    auto* label = new QLabel(bar_);
    label->setObjectName(QString::fromLatin1(objectName));
    const bool known = SymbolIcons::resourcePath(mark.image).has_value();
    auto drawn = mark;
    if (!known) {
        drawn.image = neutralImage;
        drawn.tint = MarkTint::secondary;
    }
    label->setFixedSize(markSide, markSide);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("image", QString::fromStdString(drawn.image));
    label->setProperty("tinted", drawn.tint != MarkTint::ownColours);
    label->setAccessibleName(QString::fromStdString(mark.accessibleName));
    hoverHelp(label, QString::fromStdString(mark.help));
    // Stores the mark as drawn, with any replacement already made, so paintMarks need not look the
    // image up again.
    marks_.emplace_back(label, std::move(drawn));
    return label;
}

// The pixmaps hold fixed colours and a fixed pixel ratio, so a new palette shows only once they
// are drawn again. hostIcon_ and close_ are null in the kind of bar that lacks them.
void SessionStrip::paintMarks() {
    const auto colours = palette();
    for (const auto& [label, mark] : marks_)
        label->setPixmap(
            SymbolIcons::pixmap(mark.image, markSide, tintColour(mark.tint, colours), devicePixelRatioF()));
    if (hostIcon_)
        hostIcon_->setPixmap(SymbolIcons::pixmap("laptopcomputer", hostIcon_->width(),
                                                 colours.color(QPalette::WindowText), devicePixelRatioF()));
    if (close_)
        close_->setIcon(SymbolIcons::icon("xmark.circle", resolved(NamedColour::secondary, colours)));
}

void SessionStrip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintMarks();
}

// Both builders call this after their other row items, which puts the toggle at the right end. The
// hook may be empty or return null; a widget it does return becomes the bar's child and is
// destroyed with it.
void SessionStrip::addToggle() {
    if (!facts_.parksToggle || !hooks_.makeToggle)
        return;
    if (auto* toggle = hooks_.makeToggle()) {
        toggle->setParent(bar_);
        toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        bar_->layout()->addWidget(toggle);
    }
}

QMenu* SessionStrip::makeContextMenu(QWidget* parent) {
    if (!facts_.session || facts_.isHostDirectory)
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sessionStripMenu"));
    auto* reattach = menu->addAction(QStringLiteral("Reattach"));
    // With the strip as the connection's context, a menu given another parent stops calling the
    // hook once the strip is gone.
    connect(reattach, &QAction::triggered, this, [onReattach = hooks_.onReattach, session = *facts_.session] {
        if (onReattach)
            onReattach(session);
    });
    return menu;
}

bool SessionStrip::eventFilter(QObject* watched, QEvent* event) {
    // Show matters as well as Resize, since placeName passes over controls that are hidden at the
    // time. The event is only observed and goes on to its usual handling.
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeName();
    return QWidget::eventFilter(watched, event);
}

void SessionStrip::placeName() {
    if (!name_)
        return;
    // Centred across the whole bar, yet never under the controls at its ends: a name too long for
    // the room between them is shortened in the middle (the label's accessible name keeps it whole).
    const int barWidth = bar_->width();
    // The widest reach of a control from either end is kept free on both sides, so the name stays
    // centred. In a bar 400 wide, with controls ending at 60 on the left and starting at 350 on
    // the right, the reaches are 60 and 50; the inset is 60 and the room 400 - 120 = 280.
    int inset = 0;
    for (auto* child : bar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == name_ || child->isHidden())
            continue;
        const auto area = child->geometry();
        inset = std::max(inset, area.center().x() < barWidth / 2 ? area.right() + 1 : barWidth - area.left());
    }
    // Controls reaching past the middle would make this negative: 100 wide with an inset of 60
    // gives -20, taken as 0, and the name then gets no width.
    const int room = std::max(0, barWidth - 2 * inset);
    const auto margins = name_->contentsMargins();
    const auto full = name_->accessibleName();
    // Shortened from the full name each time, not from the text on show, so a bar that widens
    // again brings the lost letters back.
    name_->setText(name_->fontMetrics().elidedText(full, Qt::ElideMiddle,
                                                   std::max(0, room - margins.left() - margins.right())));
    const auto hint = name_->sizeHint();
    const int width = std::min(hint.width(), room);
    name_->setGeometry((barWidth - width) / 2, (bar_->height() - hint.height()) / 2, width, hint.height());
}

} // namespace corvanta
