/*
 * Shows a name next to its mark, for either an agent kind or a review bot. Both public
 * constructors reduce their argument to a title and an icon name and delegate to the private one,
 * which builds the row and paints the mark through applyStyle. A palette change runs applyStyle
 * again, so the mark keeps the colour of the text.
 */
#include "FeedbackFeature/Widgets/ReviewerLabel.h"

#include "CorvantaUI/Icons/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

ReviewerLabel::ReviewerLabel(AgentKind agent, QWidget* parent)
    : ReviewerLabel(QString::fromUtf8(displayName(agent).data(), static_cast<int>(displayName(agent).size())),
                    std::string(iconAssetName(agent)), parent) {}

ReviewerLabel::ReviewerLabel(ReviewBot bot, QWidget* parent)
    : ReviewerLabel(QString::fromUtf8(displayName(bot).data(), static_cast<int>(displayName(bot).size())),
                    std::string(iconAssetName(bot)), parent) {}

ReviewerLabel::ReviewerLabel(QString title, std::string image, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), image_(std::move(image)), mark_(new QLabel(this)),
      text_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    mark_->setFixedSize(iconSide, iconSide);
    mark_->setObjectName(QStringLiteral("reviewerMark"));
    // Plain text keeps a name with markup characters from being read as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setText(title_);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(title_);
    applyStyle();
}

QIcon ReviewerLabel::icon(const std::string& image, const QColor& colour) {
    return SymbolIcons::icon(image, colour);
}

void ReviewerLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void ReviewerLabel::applyStyle() {
    // The pixmap has its colour and pixel density baked in, so a new colour needs a newly drawn
    // one.
    mark_->setPixmap(
        SymbolIcons::pixmap(image_, iconSide, palette().color(foregroundRole()), devicePixelRatioF()));
}

} // namespace corvanta
