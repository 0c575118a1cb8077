/*
 * Shows two counts as a pair of labels in one row, each with its sign in front. The colours are
 * worked out from this widget's palette at construction and again whenever that palette changes,
 * while new counts replace only the text.
 */
#include "ReviewFeature/Diff/DiffStatText.h"

#include "CorvantaUI/Kit/InterfaceColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

DiffStatText::DiffStatText(std::int64_t additions, std::int64_t deletions, const QFont& font, QWidget* parent)
    : QWidget(parent), additions_(new QLabel(this)), deletions_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (auto* label : {additions_, deletions_}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        row->addWidget(label, 0, Qt::AlignVCenter);
    }
    setCounts(additions, deletions);
    applyColours();
}

// Expects counts of 0 or more, because the sign is put in front whatever the value: 3 deletions
// read "−3", and -3 would read "−-3".
void DiffStatText::setCounts(std::int64_t additions, std::int64_t deletions) {
    additions_->setText(QStringLiteral("+") + QString::number(additions));
    deletions_->setText(QString(QChar(0x2212)) + QString::number(deletions));
}

QString DiffStatText::additionsText() const {
    return additions_->text();
}

QString DiffStatText::deletionsText() const {
    return deletions_->text();
}

void DiffStatText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Painting sets the labels' palettes and not this widget's, so it does not bring the event
    // back here.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void DiffStatText::applyColours() {
    auto paint = [](QLabel* label, const QColor& colour) {
        // Starts from the label's own palette so that only the text colour differs.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    paint(additions_, InterfaceColors::green(palette()));
    paint(deletions_, InterfaceColors::red(palette()));
}

} // namespace corvanta
