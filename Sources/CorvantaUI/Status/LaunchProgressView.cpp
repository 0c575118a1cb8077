/*
 * Shows one of three forms, chosen by the factory functions through one private constructor: a
 * bare spinner with a title, or a timeline fed either by a LaunchProgress or by a single waiting
 * step. In a timeline the timer and the changed signal both lead to refresh, which takes the steps
 * from shownSteps and makes the labels match them. The spinner form leaves the constructor early,
 * so it has no elapsed label or step labels, and refresh returns at once for it.
 */
#include "CorvantaUI/Status/LaunchProgressView.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/InlineMarkdown.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace corvanta {

namespace {

constexpr int spacing = 6;
constexpr int columnWidth = 560;
constexpr int extraTopInset = 40;

// The interface font at the callout style: the user's choice when the view was given the settings.
QFont calloutFont(const UserDefaults* defaults) {
    // Without settings, only the point size comes from the callout style; the family is the
    // application's default.
    if (defaults)
        return InterfaceStyle(*defaults).font(TextStyle::callout);
    QFont font;
    font.setPointSizeF(preferredFont(TextStyle::callout).pointSize);
    return font;
}

long long wholeSeconds(double seconds) {
    return static_cast<long long>(std::floor(seconds));
}

} // namespace

LaunchProgressView* LaunchProgressView::narration(const QString& title,
                                                  std::shared_ptr<LaunchProgress> progress, QWidget* parent) {
    return new LaunchProgressView(title, std::move(progress), std::nullopt, false, parent);
}

LaunchProgressView* LaunchProgressView::waiting(const QString& title, const QString& waitingOn,
                                                QWidget* parent) {
    return new LaunchProgressView(title, nullptr, waitingOn, false, parent);
}

void LaunchProgressView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The text went stale while the clock was stopped, so it is redrawn at once instead of a
    // second later. The spinner form has no clock to start.
    if (!isSpinner_ && !ticks_.isActive()) {
        ticks_.start();
        refresh(Date::now());
    }
}

void LaunchProgressView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticks_.stop();
}

LaunchProgressView* LaunchProgressView::spinner(const QString& title, QWidget* parent) {
    return new LaunchProgressView(title, nullptr, std::nullopt, true, parent);
}

LaunchProgressView::LaunchProgressView(const QString& title, std::shared_ptr<LaunchProgress> progress,
                                       std::optional<QString> waitingOn, bool isSpinner, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), waitingOn_(std::move(waitingOn)),
      isSpinner_(isSpinner), appearedAt_(Date::now()) {
    ticks_.setObjectName(QStringLiteral("clock"));
    if (isSpinner_) {
        buildSpinner(title);
        return;
    }
    buildTimeline(title);
    if (progress_) {
        // The generation is noted before connecting, so a narration already under way is not taken
        // for a new one at its next step.
        generation_ = progress_->generation();
        connect(progress_.get(), &LaunchProgress::changed, this, &LaunchProgressView::progressChanged);
    }
    // The clock starts when the view shows: one never shown never ticks.
    ticks_.setInterval(1000);
    connect(&ticks_, &QTimer::timeout, this, [this] { refresh(Date::now()); });
    // Fills the labels before the view first shows; the waiting form starts at "0s" with one dot,
    // as its step began at this same moment.
    refresh(appearedAt_);
}

void LaunchProgressView::buildSpinner(const QString& title) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    layout->addWidget(new Spinner(16, this), 0, Qt::AlignHCenter);
    auto* label = OutsideText::label(title, this);
    label->setFont(calloutFont(defaults_));
    // The member must be set before the colour is applied, because applySecondaryColour finds its
    // labels through the members and skips null ones.
    secondaryLabel_ = label;
    applySecondaryColour();
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void LaunchProgressView::buildTimeline(const QString& title) {
    auto* outer = new QVBoxLayout(this);
    int inset = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    outer->setContentsMargins(inset, inset + extraTopInset, inset, inset);
    auto* column = new QWidget(this);
    column->setMaximumWidth(columnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    auto* header = new QHBoxLayout();
    header->setSpacing(spacing);
    header->addWidget(new Spinner(12, column), 0, Qt::AlignVCenter);
    auto* titleLabel = OutsideText::label(title, column);
    header->addWidget(titleLabel, 0, Qt::AlignVCenter);
    // Empty until the constructor's first refresh, which runs after this method.
    elapsedLabel_ = OutsideText::label(QString(), column);
    applySecondaryColour();
    header->addWidget(elapsedLabel_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    stack->addLayout(header);

    // The steps have a box of their own, so refresh can add and remove labels without disturbing
    // the header.
    stepsBox_ = new QWidget(column);
    stepsLayout_ = new QVBoxLayout(stepsBox_);
    stepsLayout_->setContentsMargins(0, 0, 0, 0);
    stepsLayout_->setSpacing(spacing);
    stack->addWidget(stepsBox_);

    // The column takes the width offered up to its maximum, leading-aligned, at the top.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch(1);
}

void LaunchProgressView::setFontSettings(const UserDefaults* defaults) {
    // The pointer is kept and read again whenever refresh makes labels, so the settings must
    // outlive the view or be replaced here.
    defaults_ = defaults;
    QFont font = calloutFont(defaults_);
    if (secondaryLabel_)
        secondaryLabel_->setFont(font);
    for (auto* label : stepLabels_) {
        label->setFont(font);
        // Room for three lines and two pixels more: a line spacing of 16 gives 50. The same limit
        // is set on new labels in refresh, and the two must agree.
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * 3 + 2);
    }
}

void LaunchProgressView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The new palettes go to the labels and not to this view, so handling the change does not set
    // off another one here.
    if (event->type() == QEvent::PaletteChange)
        applySecondaryColour();
}

void LaunchProgressView::applySecondaryColour() {
    for (auto* label : {elapsedLabel_, secondaryLabel_}) {
        if (!label)
            continue;
        // Starts from the view's palette, not the label's, so the colour follows the current text
        // colour and is not derived from one already dimmed.
        QPalette secondary = palette();
        secondary.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
        label->setPalette(secondary);
    }
}

void LaunchProgressView::progressChanged() {
    // A new narration in the same object is a new timeline: its time counts from now.
    if (progress_->generation() != generation_) {
        generation_ = progress_->generation();
        appearedAt_ = Date::now();
    }
    refresh(Date::now());
}

std::vector<LaunchProgress::Step> LaunchProgressView::shownSteps() const {
    if (progress_)
        return progress_->steps();
    // The waiting step starts when the view appeared and has id 0, so the dots and the clock treat
    // it like a narrated step.
    if (waitingOn_)
        return {LaunchProgress::Step{0, "Waiting on " + waitingOn_->toStdString(), appearedAt_}};
    return {};
}

QString LaunchProgressView::elapsed(Date at) const {
    Date start = appearedAt_;
    // Until the first step arrives the count runs from the view's appearance, then from that step.
    // A first step at 10.0 seconds read at 13.7 gives "3s".
    if (progress_ && !progress_->steps().empty())
        start = progress_->steps().front().startedAt;
    return QString::number(wholeSeconds(at.secondsSince(start))) + QLatin1Char('s');
}

QString LaunchProgressView::waitingDots(const LaunchProgress::Step& step, Date at) const {
    auto shown = shownSteps();
    // Ids are positions in the narration, so comparing with the last one picks out the step under
    // way.
    if (shown.empty() || step.id != shown.back().id)
        return {};
    // Seconds 0, 1, 2 and 3 give one, two, three and again one dot. A clock set back would make
    // the remainder negative, and -1 would leave no dots, so the count stops at zero.
    auto seconds = std::max(0LL, wholeSeconds(at.secondsSince(step.startedAt)));
    return QString(static_cast<int>(seconds % 3) + 1, QLatin1Char('.'));
}

void LaunchProgressView::refresh(Date at) {
    if (isSpinner_)
        return;
    elapsedLabel_->setText(elapsed(at));
    auto shown = shownSteps();
    // The steps become fewer when begin starts a new narration. Deleting a label also takes it out
    // of the layout, and the labels left are reused for the new steps.
    while (stepLabels_.size() > shown.size()) {
        delete stepLabels_.back();
        stepLabels_.pop_back();
    }
    QFont stepFont = calloutFont(defaults_);
    while (stepLabels_.size() < shown.size()) {
        auto* label = new QLabel(stepsBox_);
        label->setFont(stepFont);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMaximumHeight(QFontMetrics(stepFont).lineSpacing() * 3 + 2);
        stepsLayout_->addWidget(label);
        stepLabels_.push_back(label);
    }
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const auto& step = shown[index];
        // The dots join the text before the conversion, so the label and its accessible name carry
        // the same ones.
        auto text = QString::fromStdString(step.text) + waitingDots(step, at);
        auto html = InlineMarkdown::html(text);
        // Between ticks the earlier steps give the same HTML, so their labels are left alone; the
        // step with the dots is set anew.
        if (stepLabels_[index]->text() != html)
            stepLabels_[index]->setText(html);
        stepLabels_[index]->setAccessibleName(text);
    }
}

QStringList LaunchProgressView::stepTexts() const {
    QStringList texts;
    // refresh stores the plain text, before Markdown, as the accessible name; the label's own text
    // is HTML.
    for (auto* label : stepLabels_)
        texts << label->accessibleName();
    return texts;
}

QString LaunchProgressView::elapsedText() const {
    // The spinner form never makes this label.
    return elapsedLabel_ ? elapsedLabel_->text() : QString();
}

} // namespace corvanta
