/*
 * Builds one row of finder results: an icon, the location and, when the result has one, its
 * preview text. The constructor picks the symbol and creates the labels, then applyColours tints
 * the icon and the preview from the palette, and changeEvent repeats that step when the palette
 * changes. The preview label holds its whole text apart from what it shows, so preview() answers
 * the uncut text at every width.
 */
#include "ReviewFeature/Editor/FinderResultRow.h"

#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

namespace {

// A label that keeps to one line and cuts its text at the end when the row is too narrow.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(0);
        // Ignored lets the layout make the label narrower than its text; the text's own width
        // would otherwise push the row wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full_);
        setToolTip(QString());
    }
    const QString& full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cuts from full_, not from the text shown now, so a row that widens again gets its
        // characters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// File names may hold line breaks; a row shows them as visible marks on its one line.
QString oneLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    // Each character is replaced by itself, so "a\r\nb" shows two marks between a and b.
    line.replace(QLatin1Char('\n'), QChar(0x2424));
    line.replace(QLatin1Char('\r'), QChar(0x240D));
    return line;
}

} // namespace

FinderResultRow::FinderResultRow(const FinderResult& result, const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), symbol_(result.line ? "text.magnifyingglass" : "doc.text") {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    const QFont code = CodeStyle(defaults).font();

    icon_ = new QLabel(this);
    icon_->setAccessibleName(QString());
    row->addWidget(icon_);

    QString location = oneLine(result.file);
    if (result.line)
        location += QLatin1Char(':') + QString::number(*result.line);
    location_ = new QLabel(location, this);
    location_->setTextFormat(Qt::PlainText);
    location_->setFont(code);
    row->addWidget(location_);

    if (result.preview) {
        preview_ = new ElidedLabel(oneLine(*result.preview), this);
        preview_->setFont(code);
        row->addWidget(preview_, 1);
    }
    // Without a preview this stretch takes the spare width and keeps the location at the left;
    // with one, the preview takes it.
    row->addStretch(preview_ ? 0 : 1);
    setAccessibleName(location);
    // Comes last because it reads all three labels.
    applyColours();
}

void FinderResultRow::applyColours() {
    const QColor secondary = InterfaceColors::secondaryLabel(palette());
    const int side = QFontMetrics(location_->font()).height();
    icon_->setPixmap(SymbolIcons::pixmap(symbol_, side, secondary, devicePixelRatioF()));
    if (preview_) {
        QPalette faint = preview_->palette();
        faint.setColor(QPalette::WindowText, secondary);
        preview_->setPalette(faint);
    }
}

void FinderResultRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyColours sets the palette of the child label, not of this row, so it does not bring the
    // row back here.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

QString FinderResultRow::location() const {
    return location_->text();
}

QString FinderResultRow::preview() const {
    // The cast holds because the constructor sets preview_ to an ElidedLabel or leaves it null.
    return preview_ ? static_cast<ElidedLabel*>(preview_)->full() : QString();
}

} // namespace corvanta
