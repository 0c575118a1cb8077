/*
 * Builds and fills the row for one scheduled prompt. The constructor creates the child widgets
 * once; each display call then overwrites their texts, visibility and enabled state and keeps the
 * status in shown_, from which applyColours picks the tints. The name and prompt labels keep their
 * full text and show a copy cut to the current width, cut again when the text, width or font
 * changes. Clicks leave the row only as signals.
 */
#include "DashboardFeature/Schedules/ScheduledPromptRow.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// More than any row can show: a very long name or prompt is cut before it is laid out.
constexpr qsizetype shownCharacters = 2000;

// A label showing at most a number of lines of a text, the last one ending in "…" when the text goes
// on; it takes the width it is given instead of asking for the text's width.
class ShortenedLabel : public QLabel {
public:
    // Below 1 for maximumLines no text would be shown. The height policy is fixed because shorten
    // sets the height from the line count, and word wrap is off because shorten puts in the line
    // breaks itself.
    ShortenedLabel(int maximumLines, QWidget* parent) : QLabel(parent), maximumLines_(maximumLines) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setWordWrap(false);
    }

    // QLabel's own text holds only the cut copy, so the whole text is kept here for later cuts.
    void setFullText(const QString& text) {
        full_ = text;
        shorten();
    }
    const QString& fullText() const { return full_; }

    // A width of 0 keeps a long text from widening the row.
    QSize minimumSizeHint() const override { return {0, fixedHeight()}; }
    QSize sizeHint() const override { return {0, fixedHeight()}; }

protected:
    // The height set in shorten may resize the label again; that second pass finds the same line
    // count at the same width and ends there.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        shorten();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            shorten();
    }

private:
    // An empty text still takes the height of one line.
    int fixedHeight() const { return fontMetrics().lineSpacing() * std::max(lines_, 1); }

    // Lays the text out in the label's font and joins the lines that fit with line breaks. It
    // starts from full_ each time, so a label made wider regains words cut earlier.
    void shorten() {
        QString text = full_.left(shownCharacters);
        // Line breaks break lines in a layout only as line separators.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        text.replace(QLatin1Char('\r'), QChar::LineSeparator);
        // Before the row is laid out there may be no width; the layout still gets a positive one.
        int width = std::max(width_(), 1);
        QStringList lines;
        QTextLayout layout(text, font());
        QTextOption option;
        // With one line, the line runs to the first break or the end of the text and is cut to the
        // width below. With more, a word wider than the label may be split.
        option.setWrapMode(maximumLines_ > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                             : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        while (static_cast<int>(lines.size()) < maximumLines_) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            QString part = text.mid(line.textStart(), line.textLength());
            // A line ended by a break includes its separator, which is dropped because the join
            // adds its own.
            bool endsAtBreak = part.endsWith(QChar::LineSeparator);
            while (part.endsWith(QChar::LineSeparator))
                part.chop(1);
            // The second test covers the cut at shownCharacters: of 2500 characters 2000 are laid
            // out, so text goes on even after the last of them.
            bool goesOn = line.textStart() + line.textLength() < text.size() || full_.size() > text.size();
            // With two lines, "One\nTwo\nThree" has its second line end at a break, giving "Two…".
            // If the second line was wrapped instead, the whole remaining text goes to elidedText,
            // which cuts it at the width.
            if (static_cast<int>(lines.size()) == maximumLines_ - 1 && goesOn) {
                // The last line shown ends in "…": after its own text when a line break ended it,
                // else where the width runs out.
                QString rest = endsAtBreak ? part + QChar(0x2026) : text.mid(line.textStart());
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                part = fontMetrics().elidedText(rest, Qt::ElideRight, width);
            } else if (fontMetrics().horizontalAdvance(part) > width) {
                // A long name without breaks comes here: its single line reaches the end of the
                // text but is wider than the label.
                part = fontMetrics().elidedText(part, Qt::ElideRight, width);
            }
            lines.push_back(part);
        }
        layout.endLayout();
        int count = std::max(static_cast<int>(lines.size()), 1);
        setText(lines.join(QLatin1Char('\n')));
        if (count != lines_) {
            // Stored before the height is set, since fixedHeight reads it and the resize may call
            // shorten again. Starting from 0, it differs from the first count, so the first pass
            // sets a height.
            lines_ = count;
            setFixedHeight(fixedHeight());
        }
    }
    int width_() const { return contentsRect().width(); }

    QString full_;
    int maximumLines_;
    int lines_ = 0;
};

// The cast is unchecked: pass only name_ or text_, the two labels created as ShortenedLabel.
ShortenedLabel* shortened(QLabel* label) {
    return static_cast<ShortenedLabel*>(label);
}

// The button shows no text, so the accessible name is what a screen reader gets. Its icon comes
// from applyColours because it depends on the palette.
QToolButton* iconButton(const QString& name, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(16, 16));
    hoverHelp(button, help);
    return button;
}

// Plain text keeps an error message that contains tags from being read as rich text.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The defaults are kept by reference and read again in applyFonts, so they must outlive the row.
ScheduledPromptRow::ScheduledPromptRow(const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    outer->addLayout(row);
    divider_ = new QFrame(this);
    auto* divider = divider_;
    divider->setFrameShape(QFrame::HLine);
    // A plain frame line is drawn in the WindowText colour, the one applyColours sets on the
    // divider.
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("scheduledPromptDivider"));
    outer->addWidget(divider);

    switch_ = new QCheckBox(this);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // clicked, unlike toggled, is not emitted by setChecked, so filling the row in display reports
    // no switch by the user.
    connect(switch_, &QCheckBox::clicked, this, &ScheduledPromptRow::switched);

    auto* details = new QVBoxLayout;
    details->setSpacing(3);
    name_ = new ShortenedLabel(1, this);
    details->addWidget(name_);
    text_ = new ShortenedLabel(2, this);
    details->addWidget(text_);
    summary_ = plainLabel(this);
    details->addWidget(summary_);

    // Icon and text share one widget so that display can hide the whole line at once.
    statusLine_ = new QWidget(this);
    auto* statusRow = new QHBoxLayout(statusLine_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    statusIcon_ = new QLabel(statusLine_);
    statusRow->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    status_ = plainLabel(statusLine_);
    status_->setWordWrap(true);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(status_, 1);
    details->addWidget(statusLine_);
    next_ = plainLabel(this);
    details->addWidget(next_);
    row->addLayout(details, 1);

    edit_ = iconButton(QStringLiteral("Edit scheduled prompt"), QString::fromLatin1(editHelp), this);
    delete_ = iconButton(QStringLiteral("Delete scheduled prompt"), QString::fromLatin1(deleteHelp), this);
    row->addWidget(edit_, 0, Qt::AlignVCenter);
    row->addWidget(delete_, 0, Qt::AlignVCenter);
    connect(edit_, &QToolButton::clicked, this, &ScheduledPromptRow::editPressed);
    connect(delete_, &QToolButton::clicked, this, &ScheduledPromptRow::deletePressed);

    applyFonts();
    applyColours();
}

// Can be called again for another prompt or state: every part that depends on them is set anew.
// shown_ must be set before applyColours, which reads it.
void ScheduledPromptRow::display(const ScheduledPrompt& prompt,
                                 const ScheduledPromptText::RowStatus& status) {
    id_ = prompt.id;
    shown_ = status;
    QString name = QString::fromStdString(prompt.name);
    switch_->setChecked(prompt.isEnabled);
    switch_->setAccessibleName(QStringLiteral("Enable \u201C") + name + QStringLiteral("\u201D"));
    shortened(name_)->setFullText(name);
    shortened(text_)->setFullText(QString::fromStdString(prompt.prompt));
    summary_->setText(ScheduledPromptText::summary(prompt));

    using Kind = ScheduledPromptText::RowStatus::Kind;
    statusLine_->setVisible(status.kind != Kind::none);
    statusIcon_->setVisible(status.kind == Kind::starting);
    status_->setText(status.text);
    // A failure's text can be selected, so that it can be copied.
    status_->setTextInteractionFlags(status.kind == Kind::failed
                                         ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                         : Qt::NoTextInteraction);
    hoverHelp(status_, status.kind == Kind::lastStarted ? status.help : QString());
    next_->setText(status.next);
    // A prompt cannot be deleted from its row while its run is starting; editing stays possible.
    delete_->setEnabled(status.kind != Kind::starting);
    applyColours();
}

QString ScheduledPromptRow::fullName() const {
    return shortened(name_)->fullText();
}

QString ScheduledPromptRow::fullPrompt() const {
    return shortened(text_)->fullText();
}

// Call again when the font settings change. A new font on the name or prompt label makes it cut
// its text again.
void ScheduledPromptRow::applyFonts() {
    InterfaceStyle style(defaults_);
    name_->setFont(style.font(TextStyle::headline));
    text_->setFont(style.font(TextStyle::body));
    for (auto* caption : {summary_, status_, next_})
        caption->setFont(style.font(TextStyle::caption));
}

// The colours are derived from the parent's palette, or the row's own when it has no parent.
void ScheduledPromptRow::applyColours() {
    QPalette source = parentWidget() ? parentWidget()->palette() : palette();
    auto tint = [&](QLabel* label, QColor colour) {
        // Only WindowText is set; the other roles are still inherited from the parent widget.
        QPalette own;
        own.setColor(QPalette::WindowText, colour);
        label->setPalette(own);
    };
    QColor primary = source.color(QPalette::WindowText);
    QColor secondary = InterfaceColors::secondaryLabel(source);
    using Kind = ScheduledPromptText::RowStatus::Kind;
    tint(text_, secondary);
    tint(status_, shown_.kind == Kind::failed ? InterfaceColors::red(source) : primary);
    tint(next_, shown_.paused ? secondary : primary);
    statusIcon_->setPixmap(SymbolIcons::pixmap("hourglass", 12, primary, devicePixelRatioF()));
    // A divider is a faint line, not a text-coloured one.
    QColor line = primary;
    line.setAlphaF(0.15);
    QPalette faint;
    faint.setColor(QPalette::WindowText, line);
    divider_->setPalette(faint);
    edit_->setIcon(SymbolIcons::icon("pencil", primary));
    delete_->setIcon(SymbolIcons::icon("trash", InterfaceColors::red(source)));
}

void ScheduledPromptRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tints are explicit colours that do not follow an inherited palette, so they are worked
    // out again when the palette or the parent changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColours();
}

} // namespace corvanta
