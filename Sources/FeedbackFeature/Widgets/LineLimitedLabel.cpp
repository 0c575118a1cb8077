/*
 * A label that keeps its full text apart from what it displays and cuts the display to a number of
 * lines. setFullText stores the text, and relayout derives the visible part through limited at the
 * current width; resizing and font changes run relayout again. Size hints are worked out from the
 * full text, so cutting the display does not shrink the space asked for. Text given straight to
 * setText would be replaced at the next relayout.
 */
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"

#include "CorvantaUI/Controls/ViewHelpers.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>
#include <algorithm>

namespace corvanta {

namespace {

// The text's lines wrapped at the width, each as its start and length.
std::vector<std::pair<int, int>> wrapped(const QString& text, const QFont& font, int width) {
    std::vector<std::pair<int, int>> lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is raised to 1, so wrapping still has a valid width to work
        // with.
        line.setLineWidth(std::max(1, width));
        lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace

LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget* parent)
    : QLabel(parent), maximumLines_(std::max(1, maximumLines)) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWordWrap(false);
    // The layout ignores the width hint, so a long text does not widen the window but is cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void LineLimitedLabel::setFullText(const QString& text) {
    if (text == full_)
        return;
    full_ = text;
    hoverHelp(this, text);
    relayout();
    updateGeometry();
}

// Expects maximumLines to be at least 1, which the constructor ensures for the label's own calls;
// 0 gives an empty string.
QString LineLimitedLabel::limited(const QString& text, const QFont& font, int width, int maximumLines) {
    // Line breaks in the text count as places to wrap: the label shows its lines itself.
    QString flat = text;
    // QTextLayout breaks at the line separator, not at '\n'. One character replaces one, so the
    // positions found still fit the text.
    flat.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    const auto lines = wrapped(flat, font, width);
    if (lines.empty())
        return QString();
    QStringList shown;
    const QFontMetrics metrics(font);
    for (std::size_t index = 0; index < lines.size() && index < static_cast<std::size_t>(maximumLines);
         ++index) {
        const auto [start, length] = lines[index];
        // When more lines follow the last one allowed, it takes all the remaining text and is
        // elided as a whole. With one line allowed, "a\nb" becomes "a b", and an ellipsis appears
        // only if that is too wide.
        const bool last = index + 1 == static_cast<std::size_t>(maximumLines) && index + 1 < lines.size();
        QString line = last ? flat.mid(start) : flat.mid(start, length);
        line.replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
        line = line.trimmed();
        shown << metrics.elidedText(line, Qt::ElideRight, width);
    }
    return shown.join(QLatin1Char('\n'));
}

// Gives at least 1, so an empty label keeps the height of one line.
int LineLimitedLabel::linesAt(int width) const {
    if (full_.isEmpty())
        return 1;
    QString flat = full_;
    flat.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return std::clamp(static_cast<int>(wrapped(flat, font(), width).size()), 1, maximumLines_);
}

QSize LineLimitedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const auto margins = contentsMargins();
    int widest = 0;
    for (const auto& line : full_.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Counts only the breaks in the text, not wrapping: three lines with a limit of 2 give 2.
    const int lines = std::min(maximumLines_, static_cast<int>(full_.count(QLatin1Char('\n'))) + 1);
    return {widest + margins.left() + margins.right() + 2,
            lines * metrics.lineSpacing() + margins.top() + margins.bottom()};
}

// One pixel wide, so the label can be squeezed well below its text.
QSize LineLimitedLabel::minimumSizeHint() const {
    const auto margins = contentsMargins();
    return {1, fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

int LineLimitedLabel::heightForWidth(int width) const {
    const auto margins = contentsMargins();
    const int room = width - margins.left() - margins.right();
    return linesAt(room) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

void LineLimitedLabel::relayout() {
    const int room = contentsRect().width();
    // Before the label has any width the full text stays; the first resize cuts it.
    const QString shown = room > 0 ? limited(full_, font(), room, maximumLines_) : full_;
    // Skipping an unchanged text spares the layout pass that setText would ask for on each resize.
    if (shown != QLabel::text())
        QLabel::setText(shown);
}

} // namespace corvanta
