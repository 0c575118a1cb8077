/*
 * Shows a failed launch as a heading with a warning icon, the error message, and buttons that call
 * back into the model. The widgets are built once from copies of the worktree and the failure, so
 * a different failure needs a new view. Fonts are applied before colours, because the icon drawn
 * in the colour step is sized from the heading's font. A palette change repeats only the colour
 * step.
 */
#include "DashboardFeature/Launch/LaunchFailureView.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int spacing = 8;
constexpr const char* warningSymbol = "exclamationmark.triangle.fill";

// Without settings, only the size and boldness of the preferred font are taken; the family stays
// that of a default QFont.
QFont styledFont(const UserDefaults* defaults, TextStyle style) {
    if (defaults)
        return InterfaceStyle(*defaults).font(style);
    auto preferred = preferredFont(style);
    QFont font;
    font.setPointSizeF(preferred.pointSize);
    font.setBold(preferred.bold);
    return font;
}

} // namespace

LaunchFailureView::LaunchFailureView(Worktree worktree, LaunchFailure failure, DashboardModel* model,
                                     bool retryIsPrimary, QWidget* parent)
    : QWidget(parent), worktree_(std::move(worktree)), failure_(std::move(failure)), model_(model),
      retryIsPrimary_(retryIsPrimary) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(spacing);
    stack->setAlignment(Qt::AlignTop);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    iconLabel_ = new QLabel(this);
    iconLabel_->setTextFormat(Qt::PlainText);
    headingLabel_ = new QLabel(QString::fromUtf8(heading), this);
    headingLabel_->setTextFormat(Qt::PlainText);
    title->addWidget(iconLabel_, 0, Qt::AlignVCenter);
    title->addWidget(headingLabel_, 0, Qt::AlignVCenter);
    title->addStretch(1);
    stack->addLayout(title);

    // The message comes from git, gh, quolt or the agent tool: plain text, never markup.
    messageLabel_ = new QLabel(QString::fromStdString(failure_.message), this);
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    messageLabel_->setCursor(Qt::IBeamCursor);
    stack->addWidget(messageLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bool isPlaceholder = worktree_.isPlaceholder();
    // dismissButton_ stays null for a real worktree, so callers of dismissButton() must check it.
    if (isPlaceholder) {
        dismissButton_ = new QPushButton(QStringLiteral("Dismiss"), this);
        hoverHelp(dismissButton_, QString::fromUtf8(dismissHelp));
        connect(dismissButton_, &QPushButton::clicked, this, [this] {
            if (model_)
                model_->dismissLaunchFailure(worktree_);
        });
        buttons->addWidget(dismissButton_, 0, Qt::AlignVCenter);
    }
    retryButton_ = new QPushButton(QStringLiteral("Edit and retry"), this);
    // Both flags are set because a push button in a QDialog is auto-default unless told otherwise,
    // and could still answer Return when retrying is not the primary action.
    retryButton_->setDefault(retryIsPrimary_);
    retryButton_->setAutoDefault(retryIsPrimary_);
    hoverHelp(retryButton_, QString::fromUtf8(isPlaceholder ? placeholderRetryHelp : worktreeRetryHelp));
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->retryLaunch(worktree_);
    });
    buttons->addWidget(retryButton_, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);

    applyFonts();
    applyColours();
}

// Keeps the pointer without owning it. The colours follow because a new heading font changes the
// icon's size.
void LaunchFailureView::setFontSettings(const UserDefaults* defaults) {
    defaults_ = defaults;
    applyFonts();
    applyColours();
}

void LaunchFailureView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void LaunchFailureView::applyFonts() {
    auto headline = styledFont(defaults_, TextStyle::headline);
    headingLabel_->setFont(headline);
    messageLabel_->setFont(styledFont(defaults_, TextStyle::callout));
}

void LaunchFailureView::applyColours() {
    QPalette red = palette();
    // The red goes on the message label alone. Setting it on this widget would raise PaletteChange
    // again and tint the palette the next call starts from.
    red.setColor(QPalette::WindowText, resolved(NamedColour::red, palette()));
    red.setColor(QPalette::Text, red.color(QPalette::WindowText));
    messageLabel_->setPalette(red);
    int side = QFontMetrics(headingLabel_->font()).height();
    // A pixmap follows neither the palette nor the font, so it is drawn anew, as tall as the
    // heading's font and in this widget's text colour, not red.
    iconLabel_->setPixmap(
        SymbolIcons::pixmap(warningSymbol, side, palette().color(QPalette::WindowText), devicePixelRatioF()));
}

} // namespace corvanta
