/*
 * Builds the launch form's widgets and keeps them in step with its state, from the first choice of
 * source to the hand-over of a finished submission. User input arrives through setters that store
 * one value and end in refreshState, which works out afresh what may be pressed. Text takes a
 * slower path: the editor marks it pending, a timer or the destructor writes it to the defaults,
 * and changes to the defaults flow back into the editor. Submitting copies the state into a value,
 * empties the text and runs the owner's handler in a coroutine that can outlive the form. A retry
 * runs the other way, putting a draft back through the same setters.
 */
#include "DashboardFeature/Launch/AgentSessionForm.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeature/Launch/ReferencedItemPicker.h"
#include "DashboardFeature/Model/DashboardModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// A button's id is the enum value cast to int, and a click uses that id as an index here. The
// entries therefore have to stand in the order of the enum's values: an id of 2 selects the third
// entry, pullRequest.
constexpr std::array<PromptSource, 4> allSources{PromptSource::prompt, PromptSource::issue,
                                                 PromptSource::pullRequest, PromptSource::advisory};

int indexOf(PromptSource source) {
    return static_cast<int>(source);
}

} // namespace

// The order of the body matters. The build steps append to one layout from top to bottom,
// bindDefaults touches the editor, the label and the pickers, and the two last calls reach
// refreshState, which uses the button, spinner and shortcuts without null checks.
AgentSessionForm::AgentSessionForm(DashboardModel& model, ObservableDefaults& defaults,
                                   std::optional<Repository> repository,
                                   std::optional<std::string> worktreePath, QString submitTitle,
                                   QString submitHelp, std::function<void(PromptSource)> onSourceChange,
                                   SubmitAction onSubmit, QWidget* parent)
    : QWidget(parent), model_(&model), defaults_(defaults), repository_(std::move(repository)),
      worktreePath_(std::move(worktreePath)), submitTitle_(std::move(submitTitle)),
      submitHelp_(std::move(submitHelp)), onSourceChange_(std::move(onSourceChange)),
      onSubmit_(std::move(onSubmit)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    buildSourceSelector();

    // The three bindings hold no value of their own. They read through the form's getters and
    // write to the defaults, so a pick comes back to this form through the change handlers set up
    // in bindDefaults.
    Binding<AgentKind> agentBinding{
        [this] { return agent(); },
        [this](AgentKind kind) {
            defaults_.store().set(agentKindKey,
                                  UserDefaults::Value(kind == AgentKind::codexCLI ? "codex" : "claude"));
        }};
    Binding<std::string> modelBinding{
        [this] { return agentModel(); },
        [this](std::string value) { defaults_.store().set(agentModelKey, UserDefaults::Value(value)); }};
    Binding<std::string> effortBinding{
        [this] { return agentEffort(); },
        [this](std::string value) { defaults_.store().set(agentEffortKey, UserDefaults::Value(value)); }};
    // The callback holds a guarded pointer, so once the model is destroyed the pickers get an
    // empty set of choices instead of reaching a dead object.
    QPointer<DashboardModel> choicesModel = model_;
    pickers_ = new AgentOptionPickers(
        std::move(agentBinding), std::move(modelBinding), std::move(effortBinding),
        [choicesModel](AgentKind kind) {
            return choicesModel ? choicesModel->launchChoices(kind) : AgentChoices{};
        },
        true, this);
    column->addWidget(pickers_);

    buildSourceFields();
    buildBottomRow();
    bindDefaults();

    // A single shot that each edit restarts: the write happens after a pause in typing, not at a
    // fixed rate.
    promptWrite_.setSingleShot(true);
    promptWrite_.setInterval(promptWriteDelayMilliseconds);
    connect(&promptWrite_, &QTimer::timeout, this, &AgentSessionForm::flushPrompt);
    connect(model_, &DashboardModel::launchRetryChanged, this, &AgentSessionForm::applyRetry);

    // Called directly because setSource returns early for the source already set, which would
    // leave the first button unchecked and the picker area in its initial state.
    sourceChanged();
    // The coroutine starts at once and runs up to its first wait inside this call. A pending retry
    // can thus be applied, and onSourceChange_ called, before the constructor returns.
    startSourcesReload();
}

// The editor can still be read in the destructor's body, since Qt deletes child widgets later, in
// the base class destructor.
AgentSessionForm::~AgentSessionForm() {
    // Typed text still waiting for its write is kept.
    flushPrompt();
}

// --- Building -------------------------------------------------------------------------------------

void AgentSessionForm::buildSourceSelector() {
    auto* selector = new QWidget(this);
    selector->setAccessibleName(QStringLiteral("Source"));
    auto* row = new QHBoxLayout(selector);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sources_ = new QButtonGroup(selector);
    sources_->setExclusive(true);
    for (auto source : allSources) {
        auto* segment = new QToolButton(selector);
        segment->setText(segmentLabel(source));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setMinimumWidth(72);
        // The id given here is what idClicked reports and what sourceButton looks up.
        sources_->addButton(segment, indexOf(source));
        row->addWidget(segment);
    }
    row->addStretch(1);
    hoverHelp(selector, QString::fromLatin1(sourceHelp));
    // idClicked comes from clicks, not from setChecked, so sourceChanged can check a button
    // without coming back into setSource.
    connect(sources_, &QButtonGroup::idClicked, this,
            [this](int id) { setSource(allSources[static_cast<std::size_t>(id)]); });
    layout()->addWidget(selector);
}

void AgentSessionForm::buildSourceFields() {
    pickerArea_ = new QStackedWidget(this);
    pickerArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    noRepository_ = new QLabel(QString::fromLatin1(noRepositoryNote), pickerArea_);
    noRepository_->setTextFormat(Qt::PlainText);
    // The first page added becomes the current one, so the note is in front until sourceChanged
    // chooses a page.
    pickerArea_->addWidget(noRepository_);

    // Pickers deal in string keys, while the form keeps a number for issues and pull requests and
    // a string for advisories. These two closures translate: number 42 is offered as "42", and
    // choosing "42" stores 42 again. The conversion back with stoll relies on pickerItems having
    // made those keys from item numbers.
    auto makePicker = [this](ReferencedItemPicker::Texts texts, const char* help, bool advisory) {
        auto selection = [this, advisory]() -> std::optional<std::string> {
            if (advisory)
                return ghsaID_;
            return number_ ? std::optional<std::string>(std::to_string(*number_)) : std::nullopt;
        };
        auto choose = [this, advisory](const std::string& key) {
            if (advisory)
                setGhsaID(key);
            else
                setNumber(std::stoll(key));
        };
        auto* picker =
            new ReferencedItemPicker(std::move(selection), std::move(choose), std::move(texts), pickerArea_);
        hoverHelp(picker, QString::fromLatin1(help));
        pickerArea_->addWidget(picker);
        return picker;
    };
    issuePicker_ = makePicker({QStringLiteral("Issue"), QStringLiteral("Choose an open issue"),
                               QStringLiteral("Find an issue by number or title"),
                               QStringLiteral("Listing open issues\u2026"), QStringLiteral("No open issues")},
                              "The repository's open issues; the pick becomes the prompt", false);
    pullRequestPicker_ = makePicker(
        {QStringLiteral("Pull request"), QStringLiteral("Choose an open pull request"),
         QStringLiteral("Find a pull request by number or title"),
         QStringLiteral("Listing open pull requests\u2026"), QStringLiteral("No open pull requests")},
        "The repository's open pull requests; its branch is checked out to work on directly", false);
    advisoryPicker_ = makePicker(
        {QStringLiteral("Security advisory"), QStringLiteral("Choose an advisory in triage or draft"),
         QStringLiteral("Find an advisory by GHSA id or title"),
         QStringLiteral("Listing advisories in triage or draft\u2026"),
         QStringLiteral("No advisories in triage or draft")},
        "The repository's security advisories still in triage or draft; the pick becomes the prompt, and the "
        "agent is told to keep its commits and pull request quiet about it",
        true);
    layout()->addWidget(pickerArea_);

    editor_ = new PromptEditor(this);
    editor_->setObjectName(QStringLiteral("promptEditor"));
    editor_->onSubmitKey = [this] { submit(); };
    // The cast is needed because only a box layout takes a stretch factor. With stretch 1 the
    // editor gets the spare height, while the picker area keeps its fixed height.
    static_cast<QVBoxLayout*>(layout())->addWidget(editor_, 1);
    connect(editor_, &QPlainTextEdit::textChanged, this, &AgentSessionForm::promptEdited);
}

void AgentSessionForm::buildBottomRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    spinner_ = new Spinner(14, this);
    hoverHelp(spinner_, QString::fromLatin1(startingHelp));
    spinner_->hide();
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    submitButton_ = new QPushButton(submitTitle_, this);
    submitButton_->setDefault(true);
    hoverHelp(submitButton_, submitHelp_);
    connect(submitButton_, &QPushButton::clicked, this, &AgentSessionForm::submit);
    row->addWidget(submitButton_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    // "Start with Ctrl+Return": no button of its own on screen, only its keys.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys to Qt, hence two shortcuts. Their
        // context limits them to focus inside this form, so another form in the same window does
        // not compete for the same keys.
        auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &AgentSessionForm::submit);
        (key == Qt::Key_Return ? commandReturn_ : commandEnter_) = shortcut;
    }
}

void AgentSessionForm::bindDefaults() {
    // Run once now and again on each font change. The label's palette is copied, altered and set
    // back, because palette() gives read access only.
    auto font = [this] {
        InterfaceStyle style(defaults_.store());
        editor_->setFont(style.font(TextStyle::body));
        noRepository_->setFont(style.font(TextStyle::callout));
        QPalette palette = noRepository_->palette();
        palette.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(this->palette()));
        noRepository_->setPalette(palette);
    };
    font();
    onFontChange(defaults_, this, font);

    // The editor's textChanged is already connected, so without this flag loading the stored text
    // would count as typing and schedule a write of what was just read.
    applyingStoredPrompt_ = true;
    editor_->setText(defaults_.store().string(promptKey).value_or(""));
    applyingStoredPrompt_ = false;
    promptWasEmpty_ = editor_->isEmpty();
    defaults_.onChange(promptKey, this, [this] { promptStored(); });
    // These changes may come from this form's own pickers, a retry or another form. The pickers
    // reread their bindings, and the submit state is recomputed because an empty model or effort
    // blocks a start.
    for (const char* key : {agentKindKey, agentModelKey, agentEffortKey})
        defaults_.onChange(key, this, [this] {
            pickers_->boundValuesChanged();
            refreshState();
        });
}

QString AgentSessionForm::segmentLabel(PromptSource source) {
    switch (source) {
    case PromptSource::prompt:
        return QStringLiteral("Prompt");
    case PromptSource::issue:
        return QStringLiteral("Issue");
    case PromptSource::pullRequest:
        return QStringLiteral("PR");
    case PromptSource::advisory:
        return QStringLiteral("Advisory");
    }
    return {};
}

// --- State ------------------------------------------------------------------------------------------

std::string AgentSessionForm::typedText() const {
    // The stored text while nothing is waiting to be written: exactly what was stored.
    if (promptPending_)
        return editor_->text();
    return defaults_.store().string(promptKey).value_or("");
}

// Only the exact text "codex" selects codexCLI. A missing value, or an unknown one such as
// "Codex", reads as claudeCode.
AgentKind AgentSessionForm::agent() const {
    return defaults_.store().string(agentKindKey).value_or("claude") == "codex" ? AgentKind::codexCLI
                                                                                : AgentKind::claudeCode;
}

std::string AgentSessionForm::agentModel() const {
    return defaults_.store().string(agentModelKey).value_or("");
}

std::string AgentSessionForm::agentEffort() const {
    return defaults_.store().string(agentEffortKey).value_or("");
}

// The one rule for whether a start is possible, used both to enable the controls and as submit's
// own guard. A repository, a model and an effort are needed for every source; after that the
// source decides which pick or text must be present.
bool AgentSessionForm::submitDisabled() const {
    if (!repository_)
        return true;
    if (agentModel().empty() || agentEffort().empty())
        return true;
    switch (source_) {
    case PromptSource::issue:
    case PromptSource::pullRequest:
        return !number_;
    case PromptSource::prompt:
        // No trimming: blanks and line breaks alone are a prompt.
        return editor_->isEmpty();
    case PromptSource::advisory:
        return !ghsaID_;
    }
    return true;
}

// The widgets are brought up to date before the owner is told, so its callback sees a form that
// already shows the new source. Setting the current source again does nothing, which also ends any
// echo from the owner.
void AgentSessionForm::setSource(PromptSource source) {
    if (source == source_)
        return;
    source_ = source;
    sourceChanged();
    if (onSourceChange_)
        onSourceChange_(source);
}

// Issues and pull requests share number_, so both pickers are told to reread it. The number is not
// checked against the loaded lists, so a retry can set it before they arrive.
void AgentSessionForm::setNumber(std::optional<std::int64_t> number) {
    number_ = number;
    issuePicker_->selectionChanged();
    pullRequestPicker_->selectionChanged();
    refreshState();
}

void AgentSessionForm::setGhsaID(std::optional<std::string> ghsaID) {
    ghsaID_ = std::move(ghsaID);
    advisoryPicker_->selectionChanged();
    refreshState();
}

// Safe to repeat: it derives everything from source_ and repository_, and showAdvisoryPicker
// ignores a state that has not changed.
void AgentSessionForm::sourceChanged() {
    if (auto* button = sources_->button(indexOf(source_)); button && !button->isChecked())
        button->setChecked(true);
    const bool typed = source_ == PromptSource::prompt;
    pickerArea_->setVisible(!typed);
    // Without a repository the note takes the place of whichever picker would be shown. For a
    // typed prompt picker() gives null and the page stays as it was, hidden by the line above.
    if (!repository_)
        pickerArea_->setCurrentWidget(noRepository_);
    else if (auto* shown = picker(source_))
        pickerArea_->setCurrentWidget(shown);
    editor_->setMinimumHeight(typed ? promptHeight : contextHeight);
    hoverHelp(editor_, typed ? QString() : QString::fromLatin1(contextHelp));
    // Each change from hidden to shown starts a fresh listing, so going to another source and back
    // lists the advisories again.
    showAdvisoryPicker(source_ == PromptSource::advisory && repository_.has_value());
    refreshState();
}

// Repositories are compared by path alone. With an equal path, or none before and after, the new
// value is stored but picks and lists stay; any other change starts over.
void AgentSessionForm::setRepository(std::optional<Repository> repository) {
    auto pathOf = [](const std::optional<Repository>& r) {
        return r ? std::optional(r->path) : std::nullopt;
    };
    bool samePath = pathOf(repository) == pathOf(repository_);
    repository_ = std::move(repository);
    if (samePath)
        return;
    // repository_ has to be set before this, since the reload reads it at once. Marking the
    // advisory picker hidden afterwards is what lets sourceChanged show it again; if it still
    // counted as shown, the call would return early and list nothing.
    startSourcesReload();
    // A shown advisory picker lists the new repository's advisories.
    showAdvisoryPicker(false);
    sourceChanged();
}

// The button and both shortcuts share one condition, so the keys cannot start what the button
// refuses. The signal goes out last, when the controls already match the state.
void AgentSessionForm::refreshState() {
    submitButton_->setText(isStarting_ ? QString::fromUtf8(startingTitle) : submitTitle_);
    bool enabled = !submitDisabled() && !isStarting_;
    submitButton_->setEnabled(enabled);
    commandReturn_->setEnabled(enabled);
    commandEnter_->setEnabled(enabled);
    spinner_->setVisible(isStarting_);
    emit stateChanged();
}

void AgentSessionForm::setStarting(bool starting) {
    isStarting_ = starting;
    refreshState();
}

QAbstractButton* AgentSessionForm::sourceButton(PromptSource source) const {
    return sources_->button(indexOf(source));
}

ReferencedItemPicker* AgentSessionForm::picker(PromptSource source) const {
    switch (source) {
    case PromptSource::issue:
        return issuePicker_;
    case PromptSource::pullRequest:
        return pullRequestPicker_;
    case PromptSource::advisory:
        return advisoryPicker_;
    case PromptSource::prompt:
        break;
    }
    return nullptr;
}

QWidget* AgentSessionForm::progressIndicator() const {
    return spinner_;
}

// --- The typed text ------------------------------------------------------------------------------

void AgentSessionForm::promptEdited() {
    if (applyingStoredPrompt_)
        return;
    // Set before the timer starts, so that from the first key typedText reads the editor and a
    // stored change from elsewhere does not overwrite it. Each start begins the delay again: with
    // 250 ms and edits at 0, 100 and 200 ms, the write comes at about 450 ms.
    promptPending_ = true;
    promptWrite_.start();
    bool empty = editor_->isEmpty();
    // The submit state depends on the text only through its being empty, so only a change between
    // empty and not empty needs a refresh, not every key.
    if (empty != promptWasEmpty_) {
        promptWasEmpty_ = empty;
        refreshState();
    }
}

void AgentSessionForm::flushPrompt() {
    if (!promptPending_)
        return;
    // Cleared before the write, so the change handler treats the text as stored. It then finds the
    // editor already equal and leaves it alone. Equal text is not written again, which spares
    // other forms a needless notification.
    promptPending_ = false;
    promptWrite_.stop();
    auto text = editor_->text();
    if (defaults_.store().string(promptKey).value_or("") != text)
        defaults_.store().set(promptKey, UserDefaults::Value(std::move(text)));
}

void AgentSessionForm::promptStored() {
    // Typed text of this form not yet written wins; it is written next.
    if (promptPending_)
        return;
    auto stored = defaults_.store().string(promptKey).value_or("");
    // Setting the text only when it differs keeps this form's own write, coming back as a change,
    // from replacing the editor's contents under the user.
    if (stored != editor_->text()) {
        applyingStoredPrompt_ = true;
        editor_->setText(stored);
        applyingStoredPrompt_ = false;
    }
    promptWasEmpty_ = editor_->isEmpty();
    refreshState();
}

// Replaces the text in both places at once. Any pending write is cancelled first, or the timer
// could later act on text that has been replaced. Callers refresh the submit state afterwards.
void AgentSessionForm::setTypedText(const std::string& text) {
    promptPending_ = false;
    promptWrite_.stop();
    applyingStoredPrompt_ = true;
    editor_->setText(text);
    applyingStoredPrompt_ = false;
    promptWasEmpty_ = editor_->isEmpty();
    defaults_.store().set(promptKey, UserDefaults::Value(text));
}

// --- Submitting and retrying -------------------------------------------------------------------------

void AgentSessionForm::submit() {
    // The check is repeated here because the editor's submit key and keyPressEvent call this
    // directly, past the disabled button.
    if (isStarting_ || submitDisabled())
        return;
    setStarting(true);
    // Read before the text is emptied below, and through typedText, so that keys typed within the
    // write delay are included.
    auto text = typedText();
    Submission submission;
    submission.source = source_;
    submission.number = number_;
    submission.ghsaID = ghsaID_;
    (source_ == PromptSource::prompt ? submission.prompt : submission.context) = std::move(text);
    submission.agent = agent();
    auto model = agentModel();
    auto effort = agentEffort();
    submission.options.model = model.empty() ? std::nullopt : std::optional(model);
    submission.options.effort = effort.empty() ? std::nullopt : std::optional(effort);
    // The text lives on only in the submission (and in a failed launch's draft).
    setTypedText("");
    refreshState();
    // Not tied to the form: the start runs on when the form goes, and then clears nothing.
    runSubmission(QPointer<AgentSessionForm>(this), onSubmit_, std::move(submission));
}

// The parameters are taken by value and so live in the coroutine's frame. The handler, with
// whatever it captured, therefore stays alive until the start ends, even if the form that held the
// original is destroyed meanwhile.
QCoro::Task<> AgentSessionForm::runSubmission(QPointer<AgentSessionForm> form, SubmitAction action,
                                              Submission submission) {
    if (action) {
        try {
            // Named, not a temporary of the co_await expression: g++ 12 may destroy such temporaries twice.
            auto starting = action(std::move(submission));
            co_await starting;
        } catch (...) {
            // The owner shows its own failures; the start is over either way.
        }
    }
    // Reached after success, after an exception and when there is no handler, so a form that still
    // exists always becomes usable again.
    if (form)
        form->setStarting(false);
}

// Called when the model's retry changes and by every sources reload, so a retry that arrives
// before its repository is set is picked up later. One that does not match the worktree path and
// repository path stays with the model for another form.
void AgentSessionForm::applyRetry() {
    if (!model_)
        return;
    auto retry = model_->launchRetry();
    if (!retry || retry->worktreePath != worktreePath_)
        return;
    if (!repository_ || repository_->path != retry->repositoryPath)
        return;
    auto draft = retry->draft;
    // Taken off the model before it is applied, so that a further call caused by the setters below
    // does not apply it twice.
    model_->setLaunchRetry(std::nullopt);
    setSource(draft.source);
    setNumber(draft.number);
    setGhsaID(draft.ghsaID);
    setTypedText(draft.text);
    defaults_.store().set(agentKindKey,
                          UserDefaults::Value(draft.agent == AgentKind::codexCLI ? "codex" : "claude"));
    // A draft without a model or effort gets the defaults of the draft's own agent, not of the
    // agent chosen before, so these fields do not keep values that belonged to the other agent.
    auto choices = model_->launchChoices(draft.agent);
    defaults_.store().set(agentModelKey,
                          UserDefaults::Value(draft.options.model.value_or(choices.defaultModel)));
    defaults_.store().set(agentEffortKey,
                          UserDefaults::Value(draft.options.effort.value_or(choices.defaultEffort)));
    pickers_->boundValuesChanged();
    refreshState();
}

void AgentSessionForm::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, so it counts as plain too. Shift+Return and other
    // combinations go on to the base class, and Ctrl+Return belongs to the shortcuts.
    bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // Accepted even when submit then refuses, so the key does not travel on to a parent widget
        // and trigger something there.
        event->accept();
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvanta
