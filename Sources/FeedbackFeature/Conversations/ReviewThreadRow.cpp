/*
 * Builds, draws and updates the card of one conversation. The constructor makes the header and
 * calls refresh, and both new inputs and a press of the fold toggle end in refresh as well. It
 * sets the header's texts, builds the body and its content if they are needed and still null, and
 * then redraws icons and actions. New inputs throw the content away only when its text changed,
 * while the action line stays for the life of the row. Icons are redrawn apart from the texts
 * because they also depend on the palette.
 */
#include "FeedbackFeature/Conversations/ReviewThreadRow.h"

#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/RichText/MarkdownText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

constexpr int padding = 8;
constexpr int partSpacing = 4;
constexpr double cornerRadius = 6;
constexpr int agentIconSide = 16;

// A plain button whose face is the row of views laid out inside it: the whole line takes the click.
class LineButton : public QAbstractButton {
public:
    explicit LineButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Focus comes by Tab and not by a click, so the ring drawn below does not appear after a
        // mouse press.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses. The labels inside draw themselves, so
    // only the focus ring is left to draw here.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
};

QToolButton* iconButton(const QString& accessibilityLabel, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAccessibleName(accessibilityLabel);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The label lets the pointer through, so a click on it reaches the button it lies in.
// refreshHeader changes this for the icon when it has a tooltip of its own.
QLabel* passiveLabel(QWidget* parent) {
    auto* label = OutsideText::label(QString(), parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Icon side that suits a line of text: the font's height less 2, but at least 10. A height of 17
// gives 15, and a height of 11 gives 10 rather than 9.
int pixelSide(const QFont& font) {
    return std::max(10, QFontMetrics(font).height() - 2);
}

} // namespace

// With an empty environment the fonts come from the desktop and a clicked link does nothing.
ReviewThreadRow::ReviewThreadRow(Inputs inputs, QWidget* parent)
    : ReviewThreadRow(std::move(inputs), Environment{}, parent) {}

ReviewThreadRow::ReviewThreadRow(Inputs inputs, Environment environment, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), environment_(std::move(environment)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(partSpacing);
    // The header must exist before refresh, which uses its labels and buttons without checking
    // them for null; column_ in turn must exist before the header is added to it.
    buildHeader();
    refresh();
}

// With user defaults the interface style decides the font. Without them the family is the
// desktop's, the size is the style's preferred one, and a weight passed in wins over the style's
// own bold.
QFont ReviewThreadRow::interfaceFont(TextStyle style, std::optional<QFont::Weight> weight,
                                     bool monospaced) const {
    if (environment_.defaults)
        return InterfaceStyle(*environment_.defaults).font(style, weight, monospaced);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    auto preferred = preferredFont(style);
    font.setPointSizeF(preferred.pointSize);
    if (weight)
        font.setWeight(*weight);
    else if (preferred.bold)
        font.setWeight(QFont::Bold);
    return font;
}

// Makes the widgets and connections once; refreshHeader and refreshIcons fill in what varies. The
// copy and edit buttons lie beside the fold toggle, not inside it, so pressing them does not fold
// the row.
void ReviewThreadRow::buildHeader() {
    auto* header = new QWidget(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(partSpacing);

    auto* toggle = new LineButton(header);
    foldToggle_ = toggle;
    foldToggle_->setObjectName(QStringLiteral("foldToggle"));
    auto* face = new QHBoxLayout(toggle);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(partSpacing);
    chevron_ = passiveLabel(toggle);
    icon_ = passiveLabel(toggle);
    author_ = passiveLabel(toggle);
    author_->setObjectName(QStringLiteral("author"));
    author_->setFont(interfaceFont(TextStyle::callout, QFont::DemiBold));
    status_ = passiveLabel(toggle);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(interfaceFont(TextStyle::caption));
    anchor_ = passiveLabel(toggle);
    anchor_->setObjectName(QStringLiteral("anchor"));
    anchor_->setFont(interfaceFont(TextStyle::callout, std::nullopt, true));
    // Long paths and names are cut at the row's edge rather than widening the list; the anchor gives
    // way first, and takes the rest of the line (its text stays at its start).
    author_->setMinimumWidth(1);
    anchor_->setMinimumWidth(1);
    anchor_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    face->addWidget(chevron_);
    face->addWidget(icon_);
    face->addWidget(author_);
    face->addWidget(status_);
    face->addWidget(anchor_, 1);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(toggle, &QAbstractButton::clicked, this, &ReviewThreadRow::toggleExpanded);
    line->addWidget(toggle, 1);

    copyButton_ = iconButton(QStringLiteral("Copy this conversation"), header);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    hoverHelp(copyButton_,
              QStringLiteral("Copy this conversation, with its file and line, to the clipboard"));
    connect(copyButton_, &QAbstractButton::clicked, this, &ReviewThreadRow::copyConversation);
    line->addWidget(copyButton_);

    // The accessible name is left empty here because it includes the anchor; refreshHeader sets
    // it.
    editButton_ = iconButton(QString(), header);
    editButton_->setObjectName(QStringLiteral("editButton"));
    hoverHelp(editButton_, QStringLiteral("Open this file at the anchored line in the built-in editor"));
    // The callback is looked up at the press, so this one connection keeps working after setInputs
    // has replaced inputs_.
    connect(editButton_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onEdit)
            inputs_.onEdit();
    });
    line->addWidget(editButton_);

    column_->addWidget(header);
}

// Makes the container and the empty action line only. It has to run before buildContent, which
// puts the text into body_, and before refreshActions can show a button.
void ReviewThreadRow::buildBody() {
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("body"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(partSpacing);
    actionLine_ = new QWidget(body_);
    actionLine_->setObjectName(QStringLiteral("actionLine"));
    actionLayout_ = new QHBoxLayout(actionLine_);
    actionLayout_->setContentsMargins(0, 0, 0, 0);
    actionLayout_->setSpacing(6);
    // This stretch is item 0 of the layout; refreshActions clears from item 1 on and relies on it
    // staying first.
    actionLayout_->addStretch(1);
    layout->addWidget(actionLine_);
    column_->addWidget(body_);
}

// Renders the text from inputs_ as they are now. Nothing edits these widgets' text later: when it
// changes, setInputs discards content_ and this runs again.
void ReviewThreadRow::buildContent() {
    content_ = new QWidget(body_);
    content_->setObjectName(QStringLiteral("content"));
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(partSpacing);
    const auto& thread = inputs_.thread;
    const auto codeFont = MarkdownText::codeFontOf(environment_.defaults);
    auto markdownText = [&](const std::string& text) {
        return new MarkdownText(text, std::nullopt, content_, MarkdownText::Prose::labels, codeFont);
    };
    auto linked = [this](MarkdownText* text) {
        // A long unbroken line in a comment or in the code is cut at the row's edge: it must not widen
        // the whole list.
        text->setMinimumWidth(1);
        connect(text, &MarkdownText::linkActivated, this, [this](const QUrl& url) {
            if (environment_.openLink)
                environment_.openLink(url);
        });
        return text;
    };
    // The code needs both the caller's wish and a context in the thread; otherwise neither caption
    // nor block is made.
    if (inputs_.showsCodeContext && thread.codeContext) {
        auto* caption = OutsideText::label(QStringLiteral("Reviewed code"), content_);
        caption->setObjectName(QStringLiteral("reviewedCodeCaption"));
        caption->setFont(interfaceFont(TextStyle::caption));
        layout->addWidget(caption);
        auto* code = linked(markdownText(fenced(*thread.codeContext)));
        code->setObjectName(QStringLiteral("reviewedCode"));
        layout->addWidget(code);
    }
    auto* comments = linked(markdownText(markdown(thread.comments)));
    comments->setObjectName(QStringLiteral("comments"));
    layout->addWidget(comments);
    // Index 0 keeps the text above the action line, also when it is rebuilt after that line
    // exists. The cast relies on buildBody giving body_ a QVBoxLayout, since a plain QLayout has
    // no insertWidget.
    static_cast<QVBoxLayout*>(body_->layout())->insertWidget(0, content_);
}

void ReviewThreadRow::setInputs(Inputs inputs) {
    // Both comparisons must come before inputs_ is overwritten below, as they need the old and the
    // new state side by side.
    bool resolutionChanged = inputs.thread.isResolved != inputs_.thread.isResolved ||
                             inputs.isPendingResolution != inputs_.isPendingResolution;
    bool contentChanged = inputs.thread.comments != inputs_.thread.comments ||
                          inputs.thread.codeContext != inputs_.thread.codeContext ||
                          inputs.showsCodeContext != inputs_.showsCodeContext;
    inputs_ = std::move(inputs);
    // If the user had unfolded a pending thread and it is now resolved, the choice is dropped and
    // isExpanded falls back to folded. New comments alone leave the choice as it was.
    if (resolutionChanged)
        expandOverrides_.clear();
    // Idle buttons hold the previous callbacks: they are made again with the new ones.
    for (auto& slot : actionSlots_)
        if (slot.button && !slot.button->isBusy()) {
            delete slot.button;
            // An emptied slot makes refreshActions create a fresh button, even where the face has
            // not changed.
            slot = {};
        }
    if (contentChanged && content_) {
        // Built again with the new text when shown; the action line stays, so a running action keeps
        // its busy button. The old text goes from the event loop: a link click in it may be what led here.
        content_->hide();
        // Leaves the body at once, so neither its layout nor the caption lookup in refreshIcons
        // meets the old text while it waits to be deleted.
        content_->setParent(nullptr);
        content_->deleteLater();
        // Null marks the text as not built: refresh rebuilds it now if the row is unfolded,
        // otherwise at the next unfolding.
        content_ = nullptr;
    }
    refresh();
}

void ReviewThreadRow::toggleExpanded() {
    // Replaces the list rather than adding to it, so it holds at most one entry. An open thread
    // without a choice counts as expanded, so the first press stores false.
    expandOverrides_ = {!isExpanded()};
    refresh();
}

void ReviewThreadRow::copyConversation() const {
    copyToPasteboard(QString::fromStdString(inputs_.thread.asText()));
}

// The order matters: the body comes before the content that goes into it, and the content before
// refreshIcons, which colours the caption of the reviewed code.
void ReviewThreadRow::refresh() {
    refreshHeader();
    bool expanded = isExpanded();
    // isHidden tells the body's own state, so a body whose parents are not on screen does not
    // count as folded. It is read before the body may be built, and a new body therefore counts as
    // not shown.
    bool wasShown = body_ && !body_->isHidden();
    // The Markdown of a folded row is built only when it first unfolds: long lists stay cheap.
    if (expanded && !body_)
        buildBody();
    if (expanded && !content_)
        buildContent();
    refreshIcons();
    // A body once built is kept while folded, so its actions are brought up to date in that state
    // too.
    if (body_) {
        refreshActions();
        body_->setVisible(expanded);
        // Fades only on the step from folded to unfolded in a row that is itself on screen; the
        // refresh made by the constructor comes too early for that and shows the body plainly.
        if (expanded && !wasShown && isVisible())
            fadeIn(body_);
    }
    update();
}

void ReviewThreadRow::fadeIn(QWidget* view) {
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    // No start value is set, so the animation runs from the effect's present opacity, the 0 set
    // above, to 1.
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(Motion::quickMilliseconds);
    animation->setEasingCurve(Motion::quickCurve());
    animation->setEndValue(1.0);
    // Drawn plainly again once shown (an effect renders the whole part through a picture of its own),
    // from the event loop: the animation that owns the moment still refers to the effect.
    QPointer<QGraphicsOpacityEffect> shown(effect);
    // With the view as context in both the connection and the timer, neither lambda runs after the
    // view is gone.
    connect(animation, &QPropertyAnimation::finished, view, [view, shown] {
        QTimer::singleShot(0, view, [view, shown] {
            // A quick fold and unfold may have put a newer effect on the view by now; the
            // comparison leaves that one to its own animation.
            if (shown && view->graphicsEffect() == shown)
                view->setGraphicsEffect(nullptr);
        });
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Sets what follows from the inputs and the fold state; what depends on the palette is left to
// refreshIcons.
void ReviewThreadRow::refreshHeader() {
    const auto& thread = inputs_.thread;
    auto anchorText = QString::fromStdString(anchor(thread));
    OutsideText::setText(author_, thread.comments.empty()
                                      ? QString()
                                      : QString::fromStdString(thread.comments.front().author));
    // A thread without comments has no author, and hiding the empty label also spares the gap the
    // layout would put beside it.
    author_->setVisible(!author_->text().isEmpty());
    OutsideText::setText(status_, statusWord());
    OutsideText::setText(anchor_, anchorText);
    OutsideText::setToolTip(anchor_, anchorText);
    foldToggle_->setAccessibleName(foldAccessibilityLabel());
    foldToggle_->setProperty("accessibilityValue", foldAccessibilityValue());
    hoverHelp(foldToggle_, foldHoverHelp());
    auto conversation = conversationIcon(thread, inputs_.isPendingResolution, inputs_.localReviewer);
    icon_->setAccessibleName(conversation.accessibilityLabel);
    // The icon sits inside the fold toggle, which takes the pointer: its help is carried by the toggle's
    // own tooltip only when it has none of its own.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents, conversation.hoverHelp.isEmpty());
    OutsideText::setToolTip(icon_, conversation.hoverHelp);
    // An edit button without a callback would do nothing when pressed, so it is hidden.
    editButton_->setVisible(static_cast<bool>(inputs_.onEdit));
    editButton_->setAccessibleName(QStringLiteral("Edit ") + anchorText);
}

// Colour, size and pixel ratio are fixed in a pixmap when it is made, so each change of fold,
// state or palette needs new ones.
void ReviewThreadRow::refreshIcons() {
    auto colours = palette();
    QColor secondary = InterfaceColors::secondaryLabel(colours);
    double ratio = devicePixelRatioF();
    QFont caption = interfaceFont(TextStyle::caption);
    chevron_->setPixmap(SymbolIcons::pixmap(isExpanded() ? "chevron.down" : "chevron.right",
                                            pixelSide(caption), secondary, ratio));
    auto conversation = conversationIcon(inputs_.thread, inputs_.isPendingResolution, inputs_.localReviewer);
    std::optional<QColor> tint;
    int side = pixelSide(interfaceFont(TextStyle::callout));
    switch (conversation.colour) {
    case IconColour::own:
        // An agent's icon keeps its own colours, so the tint stays empty, and its side is fixed
        // rather than taken from the font.
        side = agentIconSide;
        break;
    case IconColour::green:
        tint = InterfaceColors::green(colours);
        break;
    case IconColour::secondary:
        tint = secondary;
        break;
    }
    icon_->setPixmap(SymbolIcons::pixmap(conversation.image, side, tint, ratio));
    icon_->setFixedSize(side, side);
    QPalette statusColours = status_->palette();
    statusColours.setColor(QPalette::WindowText, secondary);
    // The caption is looked up by name because it exists only while content with reviewed code is
    // built; the lookup gives null otherwise, hence the check.
    for (auto* label : {status_, anchor_, findChild<QLabel*>(QStringLiteral("reviewedCodeCaption"))})
        if (label)
            label->setPalette(statusColours);
    int buttonSide = pixelSide(interfaceFont(TextStyle::callout));
    QColor text = colours.color(QPalette::WindowText);
    copyButton_->setIcon(SymbolIcons::icon("doc.on.doc", text));
    copyButton_->setIconSize(QSize(buttonSide, buttonSide));
    editButton_->setIcon(SymbolIcons::icon("pencil", text));
    editButton_->setIconSize(QSize(buttonSide, buttonSide));
}

void ReviewThreadRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // chevron_ is null until buildHeader makes it, and refreshIcons uses the header's widgets
    // unchecked. The palettes set there belong to child labels, so they do not lead back to this
    // handler.
    if (event->type() == QEvent::PaletteChange && chevron_)
        refreshIcons();
}

void ReviewThreadRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a stroke 1 wide inside the widget: at a width of 100 the path
    // runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius, cornerRadius);
    // The quaternary fill at half strength: a quiet card behind the conversation.
    QColor fill = palette().color(QPalette::WindowText);
    // The fill is the text colour at 8 percent on a dark palette and 6 percent on a light one, so
    // the card stands out from either background without a colour of its own.
    fill.setAlphaF(InterfaceColors::isDark(palette()) ? 0.08 : 0.06);
    painter.fillPath(shape, fill);
    if (inputs_.localReviewer) {
        // A local finding is framed in the accent colour, the stroke inside the edge.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawPath(shape);
    }
}

} // namespace corvanta
