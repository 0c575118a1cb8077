/*
 * Shows an error log as one text with buttons to copy and empty it, and marks the log read while
 * the user can see it. The log's changed signal leads to refresh, which rebuilds the whole text,
 * and then to markReadWhenSeen. Font and palette changes lead to refresh as well, since fonts and
 * colours are fixed in the document when it is built. The log and the settings are held by
 * reference and must outlive the pane.
 */
#include "Utility/ErrorsPane.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/RichText/SelectableTextView.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "CorvantaUI/Status/ErrorLogText.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace corvanta {

ErrorsPane::ErrorsPane(bool isVisible, ErrorLog& log, ObservableDefaults& defaults,
                       std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent), isVisible_(isVisible), log_(log), defaults_(defaults) {
    setObjectName(QStringLiteral("errorsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 8, 8);
    header->setSpacing(6);
    header->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy all"), this);
    copy_->setObjectName(QStringLiteral("copyAll"));
    hoverHelp(copy_, QStringLiteral("Copy every logged message to the clipboard"));
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_->setObjectName(QStringLiteral("clear"));
    hoverHelp(clear_, QStringLiteral("Empty the log; the tab stays for this session"));
    for (auto* button : {copy_, clear_}) {
        auto font = button->font();
        font.setPointSizeF(preferredFont(TextStyle::footnote).pointSize);
        button->setFont(font);
        header->addWidget(button);
    }
    column->addLayout(header);
    connect(copy_, &QPushButton::clicked, this, [this] { copyAll(); });
    connect(clear_, &QPushButton::clicked, this, [this] { log_.clear(); });

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    empty_ = new QLabel(QStringLiteral("No messages since the last clear."), this);
    empty_->setObjectName(QStringLiteral("noMessages"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setContentsMargins(8, 8, 8, 8);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    // This notice and the text below it both have stretch 1; refresh shows one of them at a time,
    // and that one takes all the room under the divider.
    column->addWidget(empty_, 1);

    text_ = new SelectableTextView(std::move(openLink), this);
    text_->setObjectName(QStringLiteral("messages"));
    column->addWidget(text_, 1);

    connect(&log_, &ErrorLog::changed, this, [this] {
        refresh();
        markReadWhenSeen();
    });
    onFontChange(defaults_, this, [this] { refresh(); });
    // The signals report only later changes, so the log as it stands now is drawn and judged once
    // here.
    refresh();
    markReadWhenSeen();
}

void ErrorsPane::setWindowVisible(bool isVisible) {
    if (isVisible_ == isVisible)
        return;
    isVisible_ = isVisible;
    markReadWhenSeen();
}

// The outer optional of observed_ is empty until the first call, so that call never returns early.
// Afterwards a hidden window or an empty log gives none, and otherwise the newest id counts: with
// 7 seen, hiding stores none, and showing again finds 7 differing from none and marks the log read
// once more.
void ErrorsPane::markReadWhenSeen() {
    std::optional<std::int64_t> value;
    if (isVisible_ && !log_.entries().empty())
        value = log_.entries().back().id;
    if (observed_ && *observed_ == value)
        return;
    // Stored before the log is marked, so that a call nested in markRead would find the value
    // unchanged and stop.
    observed_ = value;
    if (isVisible_)
        log_.markRead();
}

void ErrorsPane::refresh() {
    const bool isEmpty = log_.entries().empty();
    copy_->setEnabled(!isEmpty);
    clear_->setEnabled(!isEmpty);
    InterfaceStyle interface(defaults_.store());
    empty_->setFont(interface.font(TextStyle::callout));
    empty_->setVisible(isEmpty);
    text_->setVisible(!isEmpty);
    if (isEmpty)
        return;

    ErrorLogText::Fonts fonts;
    fonts.prose = interface.appKitFont(TextStyle::callout);
    fonts.bold = interface.appKitFont(TextStyle::callout, true);
    fonts.time = interface.appKitFont(TextStyle::caption);
    fonts.name = NameStyle(defaults_.store()).appKitFont();
    auto* browser = text_->textView();
    // A new document starts at the top, so the reader's place is saved here and put back below;
    // the scroll bar clamps it if the new text is shorter.
    const int scrolled = browser->verticalScrollBar()->value();
    auto document = ErrorLogText::attributed(log_.entries(), fonts, palette());
    document->setDocumentMargin(8);
    // A child of the view: the view deletes it when the next text replaces it.
    document->setParent(browser);
    browser->setDocument(document.release());
    browser->verticalScrollBar()->setValue(scrolled);
}

void ErrorsPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // text_ is the last widget the constructor makes: once it is set, all that refresh touches
    // exists. A palette change before that is ignored.
    if (event->type() == QEvent::PaletteChange && text_)
        refresh(); // the text's colours come from the palette
}

QString ErrorsPane::copiedText(const ErrorLog& log) {
    QStringList lines;
    for (const auto& entry : log.entries())
        lines << ErrorLogText::timeText(entry.date) + QLatin1Char(' ') +
                     QString::fromStdString(entry.message);
    return lines.join(QStringLiteral("\n\n"));
}

void ErrorsPane::copyAll() {
    auto* clipboard = QApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData; // only the text: whatever the clipboard held before is gone
    data->setText(copiedText(log_));
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
}

} // namespace corvanta
