/*
 * Turns an automation record into a row of stage labels with chevrons between them. The static
 * stages function holds the rules for which stages exist and how each is marked; the constructor
 * stores its result and makes one label per stage. stages_ and stageLabels_ therefore run in
 * parallel, and applyStyle relies on the shared index to set the font and colour of each label.
 * Chevrons get their picture only in applyStyle, which runs at the end of construction and again
 * on a palette change.
 */
#include "FeedbackFeature/Status/FeedbackProgressView.h"

#include "CorvantaUI/Controls/FlowLayout.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QLabel>

namespace corvanta {

namespace {

constexpr int spacing = 8;

// The title brings its own trailing space: "Local " with 2 and 3 gives "Local 2/3".
QString counted(const char* title, std::int64_t started, std::int64_t limit) {
    return QString::fromLatin1(title) + QString::number(started) + QLatin1Char('/') + QString::number(limit);
}

} // namespace

// Being active is tested first, so a stage that is active but not enabled still reads "Current
// stage".
QString FeedbackProgressView::Stage::accessibilityValue() const {
    if (active)
        return QStringLiteral("Current stage");
    return enabled ? QString() : QStringLiteral("Not selected");
}

// Works from the record alone, without a widget. While existing work is being prepared, neither
// the local nor the GitHub stage is active; when isAutomatic is false, existing work is inactive
// as well.
std::vector<FeedbackProgressView::Stage> FeedbackProgressView::stages(const PullRequestAutomation& state,
                                                                      bool localOnly) {
    const bool preparing = state.preparingExistingWork.value_or(false);
    const auto& rounds = state.localRounds;
    // A record without local rounds counts as not complete and is shown as "Local 0/1".
    const bool localComplete = rounds && rounds->isComplete;
    std::vector<Stage> made{
        {QStringLiteral("Existing work"), state.isAutomatic && preparing, true},
        {counted("Local ", rounds ? rounds->started : 0, rounds ? rounds->limit : 1),
         state.isAutomatic && state.autofixLocalReviews && !localComplete && !preparing,
         state.autofixLocalReviews},
    };
    if (!localOnly) {
        // Push is marked from the recorded commit alone; isAutomatic and the state of the rounds
        // play no part.
        made.push_back({QStringLiteral("Push"), state.pushedCommit.has_value(), state.pushAutomatically});
        // The condition on local reviews is the exact opposite of the one for the local stage, so
        // these two are never active together. With local reviews on and round 2 of 3 not
        // complete, Local is active; once the rounds are complete, or with local reviews off,
        // GitHub takes over.
        made.push_back({counted("GitHub ", state.roundsStarted, state.roundLimit),
                        state.isAutomatic && (!state.autofixLocalReviews || localComplete) && !preparing,
                        state.autofixCI || state.autofixReviews || state.autofixCopilot ||
                            state.codeRabbitEnabled.value_or(false)});
    }
    return made;
}

QString FeedbackProgressView::help(bool localOnly) {
    return QStringLiteral("Finish existing feedback and local changes first. ") +
           (localOnly
                ? QStringLiteral("Review and fix for the chosen number of rounds, then inspect the changes")
                : QStringLiteral("Local review and commit rounds finish before pushing and the shared "
                                 "GitHub CI and review rounds"));
}

// stages_ is computed from state_ and localOnly_, so both must stay declared before it in the
// class. defaults is held by reference and must outlive the view.
FeedbackProgressView::FeedbackProgressView(PullRequestAutomation state, bool localOnly,
                                           const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), localOnly_(localOnly), defaults_(defaults),
      stages_(stages(state_, localOnly_)) {
    auto* layout = new FlowLayout(spacing, this);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringList spoken;
    for (std::size_t index = 0; index < stages_.size(); ++index) {
        // Chevrons go only between stages: one for the two local stages, three for the four of a
        // pull request.
        if (index > 0) {
            auto* chevron = new QLabel(this);
            chevron->setAccessibleName(QString());
            chevron->setFocusPolicy(Qt::NoFocus);
            chevrons_.push_back(chevron);
            layout->addWidget(chevron);
        }
        const auto& stage = stages_[index];
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(stage.title);
        label->setAccessibleName(stage.title);
        label->setAccessibleDescription(stage.accessibilityValue());
        stageLabels_.push_back(label);
        layout->addWidget(label);
        // A stage without a value is read by its title alone, for example "Existing work; Local
        // 1/3, Current stage; Push, Not selected".
        spoken << (stage.accessibilityValue().isEmpty()
                       ? stage.title
                       : stage.title + QStringLiteral(", ") + stage.accessibilityValue());
    }
    // One element for assistive technologies: the stages read in order with their values.
    setAccessibleName(spoken.join(QStringLiteral("; ")));
    hoverHelp(this, help(localOnly_));
    applyStyle();
}

void FeedbackProgressView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void FeedbackProgressView::applyStyle() {
    const InterfaceStyle style(defaults_);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = InterfaceColors::secondaryLabel(palette());
    const QFont regular = style.font(TextStyle::callout);
    setFont(regular);
    for (std::size_t index = 0; index < stages_.size(); ++index) {
        auto* label = stageLabels_[index];
        const bool active = stages_[index].active;
        // Both branches set a font, so each pass decides the weight anew from the stored stage.
        label->setFont(active ? style.font(TextStyle::callout, QFont::DemiBold) : regular);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, active ? primary : secondary);
        label->setPalette(colours);
    }
    // The chevron is a little smaller than the text line, but at least 8 pixels: a font height of
    // 17 gives 13, one of 10 gives 8.
    const int side = std::max(8, QFontMetrics(regular).height() - 4);
    for (auto* chevron : chevrons_) {
        chevron->setPixmap(SymbolIcons::pixmap("chevron.right", side, secondary, devicePixelRatioF()));
        // As tall as a line of text, so the smaller picture sits centred beside the stage titles.
        chevron->setFixedHeight(QFontMetrics(regular).height());
    }
}

} // namespace corvanta
