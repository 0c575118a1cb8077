/*
 * Builds the feedback source settings as titled groups of rows and pickers, then keeps them in
 * step with the record held by the control. Construction fills two maps, keyed by title, with the
 * toggles, status labels and pickers; redraw looks them up there, so the groups must be built
 * before the first redraw. A user's choice travels from a widget signal through the control's
 * update into the record, and comes back to the widgets by way of redraw. Fonts, colours and icons
 * take a separate path, applyStyle, which runs again when the interface font or the palette
 * changes.
 */
#include "FeedbackFeature/Configuration/FeedbackSources.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "FeedbackFeature/Configuration/FeedbackSourceArrangement.h"
#include "FeedbackFeature/Configuration/FeedbackSourceGroup.h"
#include "FeedbackFeature/Configuration/LocalReviewConfigurationView.h"
#include "FeedbackFeature/Control/FeedbackControl.h"
#include "FeedbackFeature/Widgets/LineLimitedLabel.h"
#include "FeedbackFeature/Widgets/ReviewerLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

namespace {

using Kind = AutofixAttempt::Kind;

// These titles are both the wording the user sees or a screen reader announces and the keys of
// rows_ and pickers_. Changing one also changes what callers must pass to toggle, status or
// picker.
const QString localAI = QStringLiteral("Local AI");
const QString requiredCI = QStringLiteral("Required CI");
const QString automatedReviews = QStringLiteral("Automated reviews");
const QString privateReviewers = QStringLiteral("Private reviewers");
const QString localRounds = QStringLiteral("Local rounds");
const QString githubRounds = QStringLiteral("GitHub rounds");
const QString localReviewer = QStringLiteral("Local reviewer");
const QString requestedReviewer = QStringLiteral("Requested reviewer");

// The length is passed on because a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// A picker shows the clamped value of a stored limit outside the offered range.
int roundIndex(std::int64_t limit) {
    // The offset from the lower bound is the picker's index, since the items are added in
    // ascending order from that bound. With a lower bound of 1, a limit of 3 gives index 2; a
    // limit above the upper bound gives the last item.
    return static_cast<int>(PullRequestAutomation::roundLimits.clamped(limit) -
                            PullRequestAutomation::roundLimits.lowerBound);
}

// Position of a value in the array that filled a picker, which is also its item index.
template <class Value, std::size_t N> int indexOf(const std::array<Value, N>& values, Value value) {
    for (std::size_t index = 0; index < N; ++index)
        if (values[index] == value)
            return static_cast<int>(index);
    // A value missing from the array selects the first item instead of leaving the picker blank.
    return 0;
}

// Puts a caption before the content and hands the content over to the new row, which owns it from
// then on. The trailing stretch takes the spare width, so the content stays next to its caption.
QWidget* labelledRow(QWidget* parent, const QString& label, QWidget* content) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(FeedbackSources::spacing);
    auto* title = new QLabel(label, row);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    content->setParent(row);
    layout->addWidget(content);
    layout->addStretch(1);
    return row;
}

} // namespace

// The mode is read once from the control's inputs, so a view built as local-only stays that way
// for its lifetime. The local group is built in both modes; the GitHub group, its rows and its
// pickers exist only in the other one.
FeedbackSources::FeedbackSources(FeedbackControl& control, ObservableDefaults& defaults,
                                 std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), control_(control), defaults_(defaults), openSettings_(std::move(openSettings)),
      localOnly_(control.inputs().localOnly) {
    setObjectName(QStringLiteral("feedbackSources"));
    buildLocalGroup();
    if (localOnly_) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(localGroup_);
    } else {
        buildGitHubGroup();
        auto* arrangement = new FeedbackSourceArrangement(minimumGroupWidth, spacing, this);
        arrangement->addWidget(localGroup_);
        arrangement->addWidget(githubGroup_);
    }
    // Both callbacks are followed by one direct call each, because they report later changes and
    // the widgets still need their first style and values. The redraw also creates the reviewer's
    // configuration view, which does not exist before it.
    control_.onChange(this, [this] { redraw(); });
    onFontChange(defaults_, this, [this] { applyStyle(); });
    applyStyle();
    redraw();
}

void FeedbackSources::buildLocalGroup() {
    localGroup_ = new FeedbackSourceGroup(QStringLiteral("Local review"), this);
    localGroup_->setObjectName(QStringLiteral("localSources"));
    titles_.push_back(localGroup_->titleLabel());
    localGroup_->setAccessory(rounds(
        localGroup_, localRounds, [](PullRequestAutomation& r, std::int64_t n) { r.setLocalRoundLimit(n); }));
    localGroup_->addRow(sourceRow(localGroup_, localAI,
                                  [](PullRequestAutomation& r, bool on) { r.autofixLocalReviews = on; }));

    auto* reviewer = reviewerPicker(localGroup_, localReviewer);
    hoverHelp(reviewer, QStringLiteral("Also remember this reviewer for this repository"));
    localGroup_->addRow(labelledRow(localGroup_, QStringLiteral("Reviewer"), reviewer));
    // An empty holder that keeps the configuration's place in the group. showConfiguration
    // replaces the view inside it and reaches the layout through localContent_->layout(), so the
    // holder needs its layout before the first redraw.
    localContent_ = new QWidget(localGroup_);
    auto* holder = new QVBoxLayout(localContent_);
    holder->setContentsMargins(0, 0, 0, 0);
    localGroup_->addRow(localContent_);
}

// Adds the sources that live on GitHub. The reviewer picker sits directly below the automated
// reviews row because it depends on it: redraw enables the picker only while that source is on.
void FeedbackSources::buildGitHubGroup() {
    githubGroup_ = new FeedbackSourceGroup(QStringLiteral("GitHub feedback"), this);
    githubGroup_->setObjectName(QStringLiteral("githubSources"));
    titles_.push_back(githubGroup_->titleLabel());
    githubGroup_->setAccessory(rounds(githubGroup_, githubRounds,
                                      [](PullRequestAutomation& r, std::int64_t n) { r.roundLimit = n; }));
    githubGroup_->addRow(
        sourceRow(githubGroup_, requiredCI, [](PullRequestAutomation& r, bool on) { r.autofixCI = on; }));
    auto* bots = sourceRow(githubGroup_, automatedReviews,
                           [](PullRequestAutomation& r, bool on) { r.setAutofixBots(on); });
    hoverHelp(bots, QStringLiteral(
                        "Includes Copilot, CodeRabbit and GitHub quality/security comments, with nitpicks"));
    githubGroup_->addRow(bots);

    auto* picker = new QComboBox(githubGroup_);
    picker->setAccessibleName(requestedReviewer);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The items follow the order of allReviewBots. The handler below, redraw and applyStyle all
    // turn an index into a bot, or back, by that same order, so the list must not be sorted or
    // filtered here alone.
    for (auto bot : allReviewBots)
        picker->addItem(text(displayName(bot)));
    // The activated signal comes from the user's choice only, so setCurrentIndex in redraw does
    // not write the record again.
    connect(picker, &QComboBox::activated, this, [this](int index) {
        const auto bot = allReviewBots.at(static_cast<std::size_t>(index));
        control_.update([bot](PullRequestAutomation& r) { r.setReviewBot(bot); });
    });
    hoverHelp(picker,
              QStringLiteral(
                  "One reviewer per push; changing a requested reviewer takes effect after the next push"));
    pickers_[requestedReviewer] = picker;
    githubGroup_->addRow(labelledRow(githubGroup_, QStringLiteral("Request from"), picker));

    auto* reviews = sourceRow(githubGroup_, privateReviewers,
                              [](PullRequestAutomation& r, bool on) { r.autofixReviews = on; });
    hoverHelp(reviews,
              QStringLiteral(
                  "Only unresolved comments from human reviewers with verified repository write access"));
    githubGroup_->addRow(reviews);
}

// Makes a toggle with a status beside it and files the pair under the title. The setter says which
// part of the record the toggle stands for, so one function serves every source.
QWidget* FeedbackSources::sourceRow(QWidget* parent, const QString& title,
                                    std::function<void(PullRequestAutomation&, bool)> set) {
    SourceRow made;
    made.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(made.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    made.toggle = new QCheckBox(title, made.row);
    // The fixed size keeps the checkbox as wide as its own text; the status has the stretch and
    // takes the rest of the row, cut to one line where it is too long.
    made.toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(made.toggle, 0, Qt::AlignVCenter);
    layout->addSpacing(spacing);
    made.status = new LineLimitedLabel(1, made.row);
    made.status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(made.status, 1, Qt::AlignVCenter);
    // Only the user's clicks write; a redraw setting the box from the record does not.
    connect(made.toggle, &QCheckBox::clicked, this, [this, set = std::move(set)](bool on) {
        // The setter is copied into each change, because the connection keeps its own for the next
        // click.
        control_.update([set, on](PullRequestAutomation& r) { set(r, on); });
    });
    // The map holds plain pointers; the widgets belong to their Qt parents.
    rows_[title] = made;
    return made.row;
}

// Makes a picker with one item for each round count in the allowed range, both ends included. The
// setter decides whether the choice goes to the local or the GitHub limit.
QComboBox* FeedbackSources::rounds(QWidget* parent, const QString& title,
                                   std::function<void(PullRequestAutomation&, std::int64_t)> set) {
    auto* picker = new QComboBox(parent);
    picker->setAccessibleName(title);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const auto range = PullRequestAutomation::roundLimits;
    for (auto rounds = range.lowerBound; rounds <= range.upperBound; ++rounds)
        picker->addItem(roundTitle(static_cast<int>(rounds)));
    hoverHelp(picker, QString::fromLatin1(roundsHelp));
    connect(picker, &QComboBox::activated, this, [this, set = std::move(set)](int index) {
        // The reverse of roundIndex: with a lower bound of 1, index 2 stands for 3 rounds.
        const std::int64_t rounds = PullRequestAutomation::roundLimits.lowerBound + index;
        control_.update([set, rounds](PullRequestAutomation& r) { set(r, rounds); });
    });
    pickers_[title] = picker;
    return picker;
}

// Offers the agents in the order of allAgentKinds, which redraw and applyStyle rely on when they
// match an index to an agent.
QComboBox* FeedbackSources::reviewerPicker(QWidget* parent, const QString& title) {
    auto* picker = new QComboBox(parent);
    picker->setAccessibleName(title);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (auto agent : allAgentKinds)
        picker->addItem(text(displayName(agent)));
    connect(picker, &QComboBox::activated, this, [this](int index) {
        const auto agent = allAgentKinds.at(static_cast<std::size_t>(index));
        control_.update([agent](PullRequestAutomation& r) { r.reviewer = agent; });
    });
    pickers_[title] = picker;
    return picker;
}

// In local-only mode the layout is a plain column, the cast gives null and the answer is false.
// Otherwise the arrangement decides from the width inside the margins.
bool FeedbackSources::isSideBySide() const {
    auto* arrangement = dynamic_cast<FeedbackSourceArrangement*>(layout());
    return arrangement && arrangement->isSideBySide(contentsRect().width());
}

// Uses find, so an unknown title, or a GitHub title in local-only mode, gives null and adds no
// entry to the map.
QCheckBox* FeedbackSources::toggle(const QString& title) const {
    const auto found = rows_.find(title);
    return found == rows_.end() ? nullptr : found->second.toggle;
}

LineLimitedLabel* FeedbackSources::status(const QString& title) const {
    const auto found = rows_.find(title);
    return found == rows_.end() ? nullptr : found->second.status;
}

QComboBox* FeedbackSources::picker(const QString& title) const {
    const auto found = pickers_.find(title);
    return found == pickers_.end() ? nullptr : found->second;
}

// Brings every toggle, status and picker in line with the record. It looks the widgets up with at,
// which throws for a missing title, so each title used here must have been registered while
// building.
void FeedbackSources::redraw() {
    const auto record = control_.state();
    const bool locked = control_.inputsLocked();
    const auto& available = control_.available();
    // A record without a pull request has a number below 1; the GitHub controls are then shown but
    // disabled.
    const bool hasPullRequest = record.number >= 1;

    // Checked and enabled are set independently: a source that is unavailable or locked still
    // shows the stored choice, only greyed out.
    const auto show = [&](const QString& title, bool selected, bool unavailable, const std::string& status) {
        const auto& row = rows_.at(title);
        row.toggle->setChecked(selected);
        row.toggle->setEnabled(!locked && !unavailable);
        row.status->setFullText(QString::fromStdString(status));
    };

    const bool localOn = record.autofixLocalReviews;
    // The local source passes false for unavailable, so only the lock can disable its toggle. It
    // needs no pull request.
    show(localAI, localOn, false,
         localStatus(record, available, control_.localReview(), control_.isReviewing()));
    // The fallback is for display only: a record without a reviewer shows this agent, and nothing
    // is written until the user picks one.
    const auto reviewer = record.reviewer.value_or(AgentKind::claudeCode);
    pickers_.at(localRounds)->setCurrentIndex(roundIndex(record.localRoundLimit()));
    pickers_.at(localRounds)->setEnabled(!locked && localOn);
    pickers_.at(localReviewer)->setCurrentIndex(indexOf(allAgentKinds, reviewer));
    pickers_.at(localReviewer)->setEnabled(!locked && localOn);
    showConfiguration(reviewer, !locked && localOn);

    // The rows and pickers below were never made in this mode, and looking them up would throw.
    if (localOnly_)
        return;
    const bool bots = record.autofixBots();
    show(requiredCI, record.autofixCI, !hasPullRequest,
         remoteStatus(record, Kind::checks, record.autofixCI, available));
    show(automatedReviews, bots, !hasPullRequest, remoteStatus(record, Kind::githubReview, bots, available));
    // Needs its own confirmation instead of a pull request number. If the record has this source
    // on but the confirmation is missing, the box stays checked and disabled, and the status names
    // the requirement.
    const bool confirmedPrivate = control_.privateReviewersAvailable();
    show(privateReviewers, record.autofixReviews, !confirmedPrivate,
         confirmedPrivate ? remoteStatus(record, Kind::reviews, record.autofixReviews, available)
                          : std::string("Private repository required"));
    pickers_.at(requestedReviewer)->setCurrentIndex(indexOf(allReviewBots, record.reviewBot()));
    pickers_.at(requestedReviewer)->setEnabled(!locked && bots && hasPullRequest);
    pickers_.at(githubRounds)->setCurrentIndex(roundIndex(record.roundLimit));
    // The limit can be changed only while some remote source is on, since it counts the rounds of
    // that stage.
    pickers_.at(githubRounds)->setEnabled(!locked && record.hasRemoteSources() && hasPullRequest);
}

// Called on every redraw, so it keeps the existing view while the reviewer is the same and only
// updates whether it is enabled.
void FeedbackSources::showConfiguration(AgentKind reviewer, bool enabled) {
    // The view follows the settings of one reviewer: another reviewer gets a view of its own.
    if (!configuration_ || configuration_->reviewer() != reviewer) {
        // Deleting null on the first call does nothing. Later, deleting the old view also takes it
        // out of the holder's layout, so the new one does not end up beside it.
        delete configuration_;
        configuration_ = new LocalReviewConfigurationView(reviewer, defaults_, openSettings_, localContent_);
        localContent_->layout()->addWidget(configuration_);
    }
    // Disabling the view disables its children too, so the button to the settings goes with it.
    configuration_->setEnabled(enabled);
}

void FeedbackSources::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

// Applies everything that depends on the font or the palette. The configuration view is left out
// because it listens for both changes itself.
void FeedbackSources::applyStyle() {
    const InterfaceStyle style(defaults_.store());
    QFont title = style.font(TextStyle::callout, QFont::DemiBold);
    for (auto* label : titles_)
        label->setFont(title);
    const QFont callout = style.font(TextStyle::callout);
    for (auto& [name, row] : rows_) {
        row.status->setFont(callout);
        // Starts from the label's own palette, so only the text colour changes. The new colour is
        // derived from this widget's palette, which a theme change has already updated.
        QPalette colours = row.status->palette();
        colours.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
        row.status->setPalette(colours);
    }
    // The icons are made with the text colour in them, so a palette change means making them
    // again.
    const QColor ink = palette().color(QPalette::WindowText);
    if (auto* agents = picker(localReviewer))
        for (int index = 0; index < agents->count(); ++index)
            agents->setItemIcon(
                index,
                ReviewerLabel::icon(
                    std::string(iconAssetName(allAgentKinds.at(static_cast<std::size_t>(index)))), ink));
    // The lookup gives null in local-only mode, where this picker does not exist.
    if (auto* bots = picker(requestedReviewer))
        for (int index = 0; index < bots->count(); ++index)
            bots->setItemIcon(
                index,
                ReviewerLabel::icon(
                    std::string(iconAssetName(allReviewBots.at(static_cast<std::size_t>(index)))), ink));
}

} // namespace corvanta
