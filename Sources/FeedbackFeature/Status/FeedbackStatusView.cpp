/*
 * Shows a one-line summary of a stored automation record and hides itself when there is nothing to
 * say. refresh drives it: it fetches the record from the service, lets line turn it into text or
 * nothing, then sets label and visibility. The constructor registers refresh for changes of the
 * cache key and applyStyle for font changes, then calls refresh once for the first content.
 */
#include "FeedbackFeature/Status/FeedbackStatusView.h"

#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"

#include <QEvent>
#include <QHBoxLayout>

namespace corvanta {

namespace {
constexpr int padding = 8;
} // namespace

// defaults is kept by reference and must outlive the view. The label is made in the initialiser
// list, so it exists before anything below styles or fills it.
FeedbackStatusView::FeedbackStatusView(SessionService service, std::string repositoryPath,
                                       std::optional<std::string> worktreePath,
                                       std::optional<PullRequestSummary> summary,
                                       ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), repositoryPath_(std::move(repositoryPath)),
      worktreePath_(std::move(worktreePath)), summary_(std::move(summary)), defaults_(defaults),
      label_(new LineLimitedLabel(1, this)) {
    label_->setObjectName(QStringLiteral("feedbackStatus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(label_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyStyle();
    defaults_.onChange(UtilityTabTarget::pullRequestCacheKey, this, [this] { refresh(); });
    onFontChange(defaults_, this, [this] { applyStyle(); });
    refresh();
}

std::optional<QString> FeedbackStatusView::line(const PullRequestAutomation& record) {
    if (!record.isLoopRunning())
        return std::nullopt;
    const auto status = record.loopStatus();
    const auto activity = record.activityStatus();
    // Equal texts are shown once; differing ones A and B become "A · B".
    if (status == activity)
        return QString::fromStdString(status);
    return QString::fromStdString(status + " \u00B7 " + activity);
}

void FeedbackStatusView::refresh() {
    const auto shown = line(service_.feedbackState(repositoryPath_, worktreePath_, summary_));
    label_->setFullText(shown.value_or(QString()));
    // The text is cleared before hiding, so text() does not return a line that no longer holds. A
    // layout gives a hidden widget no space.
    if (!shown) {
        hide();
    } else if (parentWidget()) {
        // Only with a parent, since show() on a widget without one would open it as a window of
        // its own.
        show();
    } else {
        // A view not yet placed is shown by the layout that takes it, as long as it is not marked hidden.
        setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        setAttribute(Qt::WA_WState_Hidden, true);
    }
}

QString FeedbackStatusView::text() const {
    return label_->fullText();
}

void FeedbackStatusView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

// The colour is derived from the view's own palette, not the label's, whose WindowText was
// overwritten by the previous pass.
void FeedbackStatusView::applyStyle() {
    label_->setFont(InterfaceStyle(defaults_.store()).font(TextStyle::callout));
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    label_->setPalette(colours);
}

} // namespace corvanta
