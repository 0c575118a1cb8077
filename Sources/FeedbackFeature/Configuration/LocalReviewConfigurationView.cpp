/*
 * Shows one line with the model and effort stored for a reviewer, next to a link that leads to the
 * settings. The reviewer is fixed at construction and selects the two settings keys; a change to
 * either one rebuilds the whole line from the store. Font and palette changes go through
 * applyStyle instead and leave the text alone.
 */
#include "FeedbackFeature/Configuration/LocalReviewConfigurationView.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Controls/FlowLayout.h"
#include "CorvantaUI/Controls/SettingsPaneLink.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QLabel>

namespace corvanta {

namespace {

constexpr int spacing = 8;

QString orDefault(const std::string& value) {
    return value.empty() ? QStringLiteral("CLI default") : QString::fromStdString(value);
}

} // namespace

// An empty model with the effort "high" gives "Model: CLI default · Effort: high".
QString LocalReviewConfigurationView::summary(const std::string& model, const std::string& effort) {
    return QStringLiteral("Model: ") + orDefault(model) + QStringLiteral(" \u00B7 Effort: ") +
           orDefault(effort);
}

LocalReviewConfigurationView::LocalReviewConfigurationView(AgentKind reviewer, ObservableDefaults& defaults,
                                                           std::function<void()> openSettings,
                                                           QWidget* parent)
    : QWidget(parent), reviewer_(reviewer), defaults_(defaults), summary_(new QLabel(this)),
      change_(new SettingsPaneLink(QStringLiteral("Change\u2026"), settingsPane, defaults.store(),
                                   std::move(openSettings), this)) {
    auto* layout = new FlowLayout(spacing, this);
    layout->setContentsMargins(0, 0, 0, 0);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setObjectName(QStringLiteral("reviewConfiguration"));
    layout->addWidget(summary_);
    layout->addWidget(change_);
    // Either key leads to the same refresh, which reads both values again, so the line never mixes
    // a new value with a remembered old one.
    for (const auto& key : {AppSettings::reviewModelKey(reviewer_), AppSettings::reviewEffortKey(reviewer_)})
        defaults_.onChange(key, this, [this] { refresh(); });
    onFontChange(defaults_, this, [this] { applyStyle(); });
    // The subscriptions only report later changes, so the first style and text are set here.
    applyStyle();
    refresh();
}

QString LocalReviewConfigurationView::text() const {
    return summary_->text();
}

// A setting that was never stored becomes an empty string and therefore reads the same as one
// stored empty: "CLI default".
void LocalReviewConfigurationView::refresh() {
    const auto& store = defaults_.store();
    summary_->setText(summary(store.string(AppSettings::reviewModelKey(reviewer_)).value_or(""),
                              store.string(AppSettings::reviewEffortKey(reviewer_)).value_or("")));
    // The new text can be wider or narrower, so the surrounding layout is told to ask for the size
    // again.
    updateGeometry();
}

void LocalReviewConfigurationView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

// The secondary colour comes from this widget's palette and is set on the summary alone; the link
// gets the font but no colour from here.
void LocalReviewConfigurationView::applyStyle() {
    const QFont callout = InterfaceStyle(defaults_.store()).font(TextStyle::callout);
    setFont(callout);
    summary_->setFont(callout);
    change_->setFont(callout);
    QPalette colours = summary_->palette();
    colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
    summary_->setPalette(colours);
}

} // namespace corvanta
