#include "SessionFeature/Conversations/TranscriptLogView.h"

#include "CorvantaUI/RichText/MarkdownText.h"
#include "CorvantaUI/RichText/ProseText.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

QFont styleFont(const UserDefaults* fonts, TextStyle style, bool bold = false, bool monospaced = false) {
    if (fonts)
        return InterfaceStyle(*fonts).font(style, bold ? std::optional(QFont::Bold) : std::nullopt,
                                           monospaced);
    auto font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    auto preferred = preferredFont(style);
    if (preferred.pointSize > 0)
        font.setPointSizeF(preferred.pointSize);
    font.setBold(bold || preferred.bold);
    return font;
}

// The rows' holder. A layout's own size hint measures wrapped text at the width it guesses for it; the
// scroll area gives the rows the viewport's width, and measuring at any other is a wasted text layout.
class RowsWidget : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }
};

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TranscriptLogView::TranscriptLogView(std::vector<TranscriptEntry> entries, const UserDefaults* fonts,
                                     QWidget* parent)
    : QScrollArea(parent), entries_(std::move(entries)), fonts_(fonts), firstBuilt_(entries_.size()) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(styleFont(fonts_, TextStyle::callout));
    setBackgroundRole(QPalette::Base);
    auto* content = new RowsWidget(this);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(8, 8, 8, 8);
    rows_->setSpacing(8);
    setWidget(content);

    if (entries_.empty()) {
        auto* empty = plainLabel(QStringLiteral("Empty transcript."), content);
        empty->setForegroundRole(QPalette::PlaceholderText);
        empty->setObjectName(QStringLiteral("emptyTranscript"));
        rows_->addWidget(empty);
    } else {
        buildOlder(firstRows);
    }
    // A short conversation sits at the top.
    rows_->addStretch(1);
    // Scrolling to the top asks for the rows before the first one built.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == verticalScrollBar()->minimum() && firstBuilt_ > 0 && scrolledOnce_)
            QTimer::singleShot(0, this, [this] { buildOlder(); });
    });
}

void TranscriptLogView::buildOlder(std::size_t count) {
    if (firstBuilt_ == 0)
        return;
    auto* bar = verticalScrollBar();
    auto fromEnd = bar->maximum() - bar->value();
    auto first = firstBuilt_ > count ? firstBuilt_ - count : 0;
    // Older rows go on top, in file order.
    int at = 0;
    for (auto index = first; index < firstBuilt_; ++index) {
        auto* row = makeRow(entries_[index]);
        rows_->insertWidget(at++, row);
        // Shown now, not at the layout's next turn: the new height must count before the scroll. A row
        // lays its text out when it shows, so it gets the reader's width first; before the reader shows
        // there is none, and the row waits, hidden, for the reader to show.
        if (widget()->isVisible())
            showRow(row);
        else
            row->hide();
    }
    firstBuilt_ = first;
    // Before the reader shows there is no width to lay the rows out at, nor a place to keep.
    if (!isVisible())
        return;
    rows_->activate();
    fitContent();
    bar->setValue(bar->maximum() - fromEnd);
}

QWidget* TranscriptLogView::makeRow(const TranscriptEntry& entry) {
    auto* parent = widget();
    auto text = QString::fromStdString(entry.text);
    switch (entry.role) {
    case TranscriptEntry::Role::user: {
        // The marker is ours; the text is escaped before it joins the markup. The font goes in before
        // the row has a parent, which would lay the text out for the font it passes down.
        auto* label =
            new ProseText(QStringLiteral("<b><span style=\"color:#0a84ff\">❯ </span>") +
                              text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                              QStringLiteral("</b>"),
                          Qt::RichText);
        label->setFont(styleFont(fonts_, TextStyle::callout, true, true));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setProperty("transcriptRole", QStringLiteral("user"));
        return label;
    }
    case TranscriptEntry::Role::assistant: {
        auto* markdown = new MarkdownText(entry.text, std::nullopt, parent, MarkdownText::Prose::light,
                                          MarkdownText::codeFontOf(fonts_));
        connect(markdown, &MarkdownText::linkActivated, this, &TranscriptLogView::linkActivated);
        markdown->setProperty("transcriptRole", QStringLiteral("assistant"));
        return markdown;
    }
    case TranscriptEntry::Role::tool:
        break;
    }
    // One line: the layout cuts what does not fit.
    auto line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto* label = new ProseText(QStringLiteral("⚙ ") + line, Qt::PlainText);
    label->setWordWrap(false);
    label->setFont(styleFont(fonts_, TextStyle::caption, false, true));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setProperty("transcriptRole", QStringLiteral("tool"));
    return label;
}

void TranscriptLogView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (scrolledOnce_)
        return;
    // The rows made before the reader showed appear with it, at the width it has now.
    showWaitingRows();
    QTimer::singleShot(0, this, [this] { scrollToEnd(); });
}

void TranscriptLogView::showWaitingRows() {
    for (int index = 0; index < rows_->count(); ++index)
        if (auto* row = rows_->itemAt(index)->widget(); row && row->isHidden())
            showRow(row);
}

int TranscriptLogView::rowWidth() const {
    auto margins = rows_->contentsMargins();
    return std::max(0, viewport()->width() - margins.left() - margins.right());
}

void TranscriptLogView::showRow(QWidget* row) {
    row->resize(rowWidth(), row->height());
    row->show();
}

void TranscriptLogView::fitContent() {
    // The width the scroll area gives the rows, not their preferred one: a wrapped text measured at any
    // other width is laid out again for it.
    auto width = viewport()->width();
    widget()->resize(width, std::max(viewport()->height(), widget()->heightForWidth(width)));
}

void TranscriptLogView::scrollToEnd() {
    showWaitingRows();
    fitContent();
    // Enough rows to fill the reader and leave room to scroll up for more; each row costs a text layout,
    // so no more than that.
    while (firstBuilt_ > 0 && verticalScrollBar()->maximum() < viewport()->height() / 4)
        buildOlder(1);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    scrolledOnce_ = true;
}

} // namespace corvanta
