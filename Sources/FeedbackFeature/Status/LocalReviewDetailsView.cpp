/*
 * Presents one optional review record as a folding log in a scroll area of limited height. The
 * constructor makes the labels only when there is a review; without one the scroll area stays
 * empty and the button is disabled. The outer toggle goes through setExpanded, which also refuses
 * to open without a review, while the inner "Input" toggle is handled by a lambda that recomputes
 * the log's height. Fonts and colours are set by applyStyle, at the end of construction and after
 * each palette change.
 */
#include "FeedbackFeature/Status/LocalReviewDetailsView.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Widgets/DisclosureButton.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int spacing = 8;

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

// An absent value becomes an empty label, so the texts keep their number and positions.
QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

// A scroll view as tall as its content at the width it is given, up to a limit.
class LimitedScrollArea : public QScrollArea {
public:
    LimitedScrollArea(int limit, QWidget* parent) : QScrollArea(parent), limit_(limit) {}
    bool hasHeightForWidth() const override { return true; }
    // Measures the content at the width left inside the frame, then adds the frame back. With a
    // limit of 180 and no frame, content of 100 gives 100 and content of 400 gives 180, the rest
    // being scrolled.
    int heightForWidth(int width) const override {
        const int frame = 2 * frameWidth();
        if (!widget())
            return frame;
        const int content = widget()->hasHeightForWidth() ? widget()->heightForWidth(width - frame)
                                                          : widget()->sizeHint().height();
        return std::min(limit_, content + frame);
    }
    // Replaces the scroll area's own hint, which is not tied to this limit.
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        const int frame = 2 * frameWidth();
        return {content.width() + frame, std::min(limit_, content.height() + frame)};
    }

private:
    int limit_;
};

} // namespace

QString LocalReviewDetailsView::header(const LocalReview& review) {
    const auto orDefault = [](const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QStringLiteral("CLI default");
    };
    return QStringLiteral("Model: ") + orDefault(review.model) + QStringLiteral(" \u00B7 Effort: ") +
           orDefault(review.effort);
}

// defaults is held by reference and must outlive the view.
LocalReviewDetailsView::LocalReviewDetailsView(std::optional<LocalReview> review,
                                               const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), review_(std::move(review)), defaults_(defaults) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(spacing);
    disclosure_ = new DisclosureButton(QStringLiteral("Review log"), this);
    disclosure_->setEnabled(review_.has_value());
    outer->addWidget(disclosure_, 0, Qt::AlignLeading);

    log_ = new LimitedScrollArea(logHeight, this);
    QSizePolicy policy = log_->sizePolicy();
    policy.setHeightForWidth(true);
    log_->setSizePolicy(policy);
    // The column follows the width of the viewport, so its labels wrap there. This matters because
    // the horizontal scroll bar is switched off below.
    log_->setWidgetResizable(true);
    // The hint alone does not stop a layout from handing out more height; this does.
    log_->setMaximumHeight(logHeight);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log_->setFrameShape(QFrame::NoFrame);
    log_->setVisible(false);
    outer->addWidget(log_);
    if (review_) {
        // Has no parent until setWidget below, which passes ownership to the scroll area.
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        // The order matters: applyStyle finds the hint by its index, 1.
        texts_ = {
            selectable(header(*review_), column),
            selectable(QStringLiteral("Change model and effort in Settings \u2192 Review."), column),
            selectable(text(review_->diagnostics), column),
            selectable(text(review_->output), column),
        };
        for (auto* label : texts_)
            layout->addWidget(label);
        inputDisclosure_ = new DisclosureButton(QStringLiteral("Input"), column);
        layout->addWidget(inputDisclosure_, 0, Qt::AlignLeading);
        input_ = selectable(text(review_->input), column);
        // Hidden explicitly, so that opening the log does not show the input along with it.
        input_->setVisible(false);
        layout->addWidget(input_);
        // Takes up spare height, which keeps short texts together at the top.
        layout->addStretch(1);
        log_->setWidget(column);
        connect(inputDisclosure_, &QToolButton::toggled, this, [this](bool open) {
            input_->setVisible(open);
            // The log grows with the input now, up to its limit, not at the next layout pass.
            log_->widget()->layout()->invalidate();
            // Sizes are renewed from the inside out: the column's layout first, then the log, then
            // this view, each relying on the one before.
            log_->updateGeometry();
            updateGeometry();
        });
    }
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) { setExpanded(open); });
    applyStyle();
}

bool LocalReviewDetailsView::isExpanded() const {
    return disclosure_->isChecked();
}

void LocalReviewDetailsView::setExpanded(bool expanded) {
    // Without a review there is nothing to open.
    expanded = expanded && review_.has_value();
    // The button can be checked from code even while disabled. Without a review, a direct
    // setChecked(true) arrives here with expanded already turned to false, so the button is
    // unchecked again and the log stays hidden.
    if (disclosure_->isChecked() != expanded)
        disclosure_->setChecked(expanded);
    log_->setVisible(expanded);
    updateGeometry();
}

void LocalReviewDetailsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void LocalReviewDetailsView::applyStyle() {
    // Set on the view, the font passes down to the labels and both disclosure buttons.
    setFont(InterfaceStyle(defaults_).font(TextStyle::body));
    // texts_ is empty without a review, so there is no hint to colour then.
    if (texts_.size() > 1) {
        QPalette colours = texts_[1]->palette();
        colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
        texts_[1]->setPalette(colours);
    }
}

} // namespace corvanta
