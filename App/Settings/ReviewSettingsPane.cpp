/*
 * Lets the user pick the default reviewer, each agent's review options and the wording of the
 * feedback prompts. The reviewer list is filled by fillReviewers() and its selection comes from
 * the store through refresh(), so any refill has to be followed by a refresh. Model and effort are
 * left to one ReviewAgentSettings per agent. The prompt section holds a single editor, which
 * setPrompt() replaces whenever another prompt is chosen.
 */
#include "Settings/ReviewSettingsPane.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "FeedbackFeature/Widgets/ReviewerLabel.h"
#include "Settings/FeedbackPromptEditor.h"
#include "Settings/ReviewAgentSettings.h"
#include "Settings/SettingsLabel.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvanta {
namespace {

// Passes the length along because a string_view need not end in a null character.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFormLayout* addSection(QVBoxLayout* page, const QString& title) {
    page->addWidget(makeSettingsHeader(title));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setContentsMargins(12, 0, 0, 12);
    page->addLayout(form);
    return form;
}

} // namespace

ReviewSettingsPane::ReviewSettingsPane(ObservableDefaults& defaults,
                                       std::function<AgentChoices(AgentKind)> choices, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    auto* page = new QVBoxLayout(this);

    QFormLayout* reviewer = addSection(page, QStringLiteral("Reviewer"));
    reviewer_ = new QComboBox;
    reviewer->addRow(QStringLiteral("Default reviewer"), reviewer_);
    reviewer->addRow(makeSettingsCaption(
        QStringLiteral("Review panes start with this agent; you can choose another before reviewing.")));
    fillReviewers();

    for (AgentKind agent : allAgentKinds) {
        // Created without a parent; adding it to the page's layout hands ownership to this pane.
        // Each section gets its own copy of the choices function.
        auto* settings = new ReviewAgentSettings(agent, choices, defaults_);
        page->addWidget(settings);
        agents_.push_back(settings);
    }
    page->addWidget(makeSettingsCaption(QStringLiteral(
        "Model and effort changes apply to the next review. New-session defaults stay separate.")));

    QFormLayout* prompts = addSection(page, QStringLiteral("Feedback loop prompts"));
    promptPicker_ = new QComboBox;
    for (FeedbackPrompt prompt : allFeedbackPrompts)
        promptPicker_->addItem(qt(title(prompt)));
    prompts->addRow(QStringLiteral("Prompt"), promptPicker_);
    editorSlot_ = new QVBoxLayout;
    editorSlot_->setContentsMargins(0, 0, 0, 0);
    prompts->addRow(editorSlot_);
    prompts->addRow(makeSettingsCaption(QStringLiteral(
        "Applies to the next prompt. Corvanta adds the captured feedback and result instructions "
        "and handles pushing itself when enabled.")));
    page->addStretch();

    // The activated signal comes from a user's choice and not from setCurrentIndex(), so refresh()
    // cannot write to the store through it. The entry's data is stored, not its visible title.
    connect(reviewer_, &QComboBox::activated, this, [this](int index) {
        defaults_.store().set(AppSettings::reviewAgentKey,
                              reviewer_->itemData(index).toString().toStdString());
    });
    connect(promptPicker_, &QComboBox::activated, this, [this](int index) {
        // Entries were added in the order of allFeedbackPrompts, so the index maps straight back
        // to a prompt.
        if (index >= 0 && index < static_cast<int>(allFeedbackPrompts.size()))
            setPrompt(allFeedbackPrompts[static_cast<std::size_t>(index)]);
    });
    defaults_.onChange(AppSettings::reviewAgentKey, this, [this] { refresh(); });
    // Creates the first editor; until this call editor_ is null and the slot is empty.
    setPrompt(FeedbackPrompt::localReview);
    refresh();
}

void ReviewSettingsPane::setPrompt(FeedbackPrompt prompt) {
    prompt_ = prompt;
    {
        // Moves the picker along as well, since setPrompt() is public and may be called without a
        // click on it.
        QSignalBlocker blocker(promptPicker_);
        auto position = std::find(allFeedbackPrompts.begin(), allFeedbackPrompts.end(), prompt);
        promptPicker_->setCurrentIndex(static_cast<int>(position - allFeedbackPrompts.begin()));
    }
    // A new editor, bound to the key of the prompt now chosen.
    delete editor_;
    // The old editor is deleted first, which also takes it out of the slot's layout, so the two
    // never stand side by side. On the first call there is nothing to delete, and deleting null
    // does nothing.
    editor_ = new FeedbackPromptEditor(prompt, defaults_);
    editorSlot_->addWidget(editor_);
}

void ReviewSettingsPane::refresh() {
    QSignalBlocker blocker(reviewer_);
    QString stored =
        QString::fromStdString(defaults_.store().string(AppSettings::reviewAgentKey).value_or(""));
    // A value that names no agent selects no entry.
    reviewer_->setCurrentIndex(reviewer_->findData(stored));
}

void ReviewSettingsPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The agents' marks take the text colour of the appearance.
    if (event->type() == QEvent::PaletteChange) {
        // Refilling clears the list and with it the selection, so refresh() must follow to select
        // the stored reviewer again.
        fillReviewers();
        refresh();
    }
}

void ReviewSettingsPane::fillReviewers() {
    // Clearing the list and adding the first entry both move the current index; blocking keeps
    // these passing changes from being signalled.
    QSignalBlocker blocker(reviewer_);
    reviewer_->clear();
    // This entry carries an empty string as its data, so choosing it stores that and not the raw
    // value of an agent.
    reviewer_->addItem(QStringLiteral("Other agent"), QString());
    QColor tint = palette().color(QPalette::WindowText);
    for (AgentKind agent : allAgentKinds) {
        ReviewerLabel label(agent);
        reviewer_->addItem(ReviewerLabel::icon(label.image(), tint), label.title(), qt(rawValue(agent)));
    }
}

} // namespace corvanta
