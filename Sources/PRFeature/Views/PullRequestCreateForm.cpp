/*
 * Builds the form for writing or editing a pull request and keeps it in step with a shared
 * PullRequestsModel, which holds the title, body, template and labels. User edits go from a field
 * to a model setter; the model's signals lead back to refresh, which writes the model's values
 * into the widgets. The writing_ flag marks the form's own writes so they are not taken for
 * typing. build must run before applyLook and refresh. Generating and resetting ask before
 * replacing typed text, then run as detached coroutines that hold the model and can outlast the
 * form.
 */
#include "PRFeature/Views/PullRequestCreateForm.h"

#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Status/Spinner.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "PRFeature/Model/DetachedTask.h"
#include "PRFeature/Views/LabelsRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace corvanta {

namespace {

constexpr int spacing = 8;
constexpr int padding = 8;
// Shared by the two title-row icons and the spinner, so the spinner takes the generate button's
// place at the same size.
constexpr int generateSide = 14;

constexpr const char* titleHelp = "The pull request title; git convention keeps it short and imperative";
constexpr const char* generateHelp =
    "Draft the title and body from the branch name and its commits: one commit's own message directly, "
    "several summarised by the on-device model, and the template completed from the commits when the "
    "repository has one; typed text is replaced only after asking";
constexpr const char* resetHelp = "Replace the title and body with what the branch's commits say";
constexpr const char* fillTemplateHelp =
    "Tick every unticked checkbox, and where the template asks about AI, name the harness and model that "
    "wrote this branch and that you reviewed and tested it";
constexpr const char* templateHelp =
    "The repository's pull request template, editable; appended below the body";
constexpr const char* labelsHelp = "Labels from the repository to attach when the pull request opens";

// Text of spaces and newlines alone counts as blank, so "  \n" does not make the form ask before
// replacing it.
bool isBlank(const std::string& text) {
    return characters::trimmingSpacesAndNewlines(text).empty();
}

// The rounded outline around a field: 1 point in the separator colour of the current appearance.
class Outline : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read from the palette at each paint, so the outline follows an appearance change without
        // help from applyLook.
        QColor separator = palette().color(QPalette::WindowText);
        separator.setAlphaF(0.2);
        painter.setPen(QPen(separator, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 point pen is centred on its path, so the path is drawn half a point inside the edge.
        // In a 100 by 30 widget it runs from 0.5 to 99.5 across, and the stroke covers 0 to 100
        // without being clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// Fields draw no background of their own: the pane's shows through inside the outline.
void clearBackground(QWidget* field) {
    // Starts from an empty palette with Base alone set, so the field still inherits its other
    // colours from its parent and follows an appearance change.
    QPalette clear;
    clear.setBrush(QPalette::Base, Qt::transparent);
    field->setPalette(clear);
}

QString withReadOnlyHelp(const char* help, bool isReadOnly) {
    auto text = QString::fromUtf8(help);
    return isReadOnly ? text + QLatin1Char('\n') + QString::fromLatin1(readOnlyHelp) : text;
}

// A colour set here is fixed on the widget and no longer follows its parent, so applyLook has to
// set it again after each palette change.
void setTextColour(QWidget* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    view->setPalette(palette);
}

// A family name as it may stand inside a quoted style value.
QString quotedFamily(QString family) {
    // Quotes, angle brackets, ampersands, semicolons and backslashes could end the quoted value or
    // the attribute around it, so they are dropped: Fira "Code"; X becomes "Fira Code X".
    family.remove(QRegularExpression(QStringLiteral("[\"'<>&;\\\\]")));
    return QLatin1Char('"') + family + QLatin1Char('"');
}

} // namespace

// The order of the steps matters: applyLook reads defaults_ and styles the widgets build makes,
// and refresh fills those same widgets.
PullRequestCreateForm::PullRequestCreateForm(std::shared_ptr<PullRequestsModel> model,
                                             std::optional<PullRequestSummary> editing,
                                             Environment environment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), editing_(std::move(editing)),
      environment_(std::move(environment)) {
    // Without defaults from the environment the form owns an in-memory set, so defaults_ is never
    // null afterwards. That set dies with the form, so code that may outlive the form must not
    // touch the pointer.
    defaults_ = environment_.defaults;
    if (!defaults_) {
        ownDefaults_ = std::make_unique<InMemoryUserDefaults>();
        defaults_ = ownDefaults_.get();
    }
    build();
    applyLook();
    // Each member the form shows has its own signal; the coalesced `changed` also brings the derived
    // ones (the branch waiting below, the edit state) a turn later.
    for (auto signal :
         {&PullRequestsModel::prTitleChanged, &PullRequestsModel::prBodyChanged,
          &PullRequestsModel::prTemplateChanged, &PullRequestsModel::prLabelsChanged,
          &PullRequestsModel::availableLabelsChanged, &PullRequestsModel::hasTemplateChanged,
          &PullRequestsModel::isOpeningChanged, &PullRequestsModel::isBranchActionRunningChanged,
          &PullRequestsModel::editingNumberChanged, &PullRequestsModel::editingSplitsTemplateChanged,
          &PullRequestsModel::selectedChanged, &PullRequestsModel::stackingChanged,
          &PullRequestsModel::changed})
        connect(model_.get(), signal, this, [this] { refresh(); });
    // The signals report later changes only, so the model's present state has to be shown once by
    // hand.
    refresh();
}

PullRequestCreateForm::~PullRequestCreateForm() = default;

// --- Building ---------------------------------------------------------------------------------------

QWidget* PullRequestCreateForm::outlined(QWidget* content, int horizontal, int vertical) {
    // The frame's layout is always a QHBoxLayout; build and refresh cast to that type when they
    // add to the title row, so another layout kind here would break those casts.
    auto* frame = new Outline(this);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(spacing);
    // The title row passes null and fills the empty frame itself; the editors are handed over
    // whole and take all its width.
    if (content)
        layout->addWidget(content, 1);
    return frame;
}

// Makes the widgets and wires their signals once. Text, visibility and enabled states come from
// refresh, fonts and icons from applyLook.
void PullRequestCreateForm::build() {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(padding, padding, padding, padding);
    stack_->setSpacing(spacing);

    header_ = OutsideText::label(QString(), this);
    header_->setWordWrap(true);
    stack_->addWidget(header_);

    waitingLine_ = new QLabel(this);
    waitingLine_->setTextFormat(Qt::RichText); // the branch name is escaped where it joins
    waitingLine_->setWordWrap(true);
    stack_->addWidget(waitingLine_);

    // Title row: the field, the generate button (a spinner while generating) and the reset button.
    titleRow_ = outlined(nullptr, 6, 3);
    // The items go in as field, generate button, reset button; refresh counts on this order when
    // it inserts the spinner at index 1.
    auto* row = static_cast<QHBoxLayout*>(titleRow_->layout());
    titleField_ = new QLineEdit(titleRow_);
    titleField_->setPlaceholderText(QStringLiteral("Title"));
    titleField_->setFrame(false);
    // A subject the agent wrote may be longer than a line edit keeps by default; it is shown whole.
    titleField_->setMaxLength(std::numeric_limits<int>::max());
    clearBackground(titleField_);
    connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (writing_)
            return;
        // An edit can still arrive while the form is locked. It is not passed to the model, and
        // refresh puts the model's text back over it.
        if (isLocked()) {
            refresh(); // the field shows the model's text again
            return;
        }
        model_->setPrTitle(text.toStdString());
    });
    row->addWidget(titleField_, 1, Qt::AlignVCenter);

    generateButton_ = new QToolButton(titleRow_);
    generateButton_->setAutoRaise(true);
    generateButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    generateButton_->setIconSize(QSize(generateSide, generateSide));
    generateButton_->setAccessibleName(QStringLiteral("Generate title and body"));
    hoverHelp(generateButton_, QString::fromUtf8(generateHelp));
    connect(generateButton_, &QToolButton::clicked, this, [this] { generate(); });
    row->addWidget(generateButton_, 0, Qt::AlignVCenter);

    resetButton_ = new QToolButton(titleRow_);
    resetButton_->setAutoRaise(true);
    resetButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    resetButton_->setIconSize(QSize(generateSide, generateSide));
    resetButton_->setAccessibleName(QStringLiteral("Reset to the commit message"));
    hoverHelp(resetButton_, QString::fromUtf8(resetHelp));
    connect(resetButton_, &QToolButton::clicked, this, [this] { reset(); });
    row->addWidget(resetButton_, 0, Qt::AlignVCenter);
    stack_->addWidget(titleRow_);

    // A lasting holder for the labels row, which is replaced whenever its contents change; the
    // holder keeps the row's place between title and body.
    labelsSlot_ = new QWidget(this);
    auto* labels = new QVBoxLayout(labelsSlot_);
    labels->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(labelsSlot_);

    bodyCaption_ = OutsideText::label(QStringLiteral("Body"), this);
    stack_->addWidget(bodyCaption_);

    bodyEditor_ = new QPlainTextEdit(this);
    bodyFrame_ = outlined(bodyEditor_, 1, 1);
    bodyFrame_->setMinimumHeight(120);
    stack_->addWidget(bodyFrame_, 1);

    templateHeader_ = new QWidget(this);
    auto* templateRow = new QHBoxLayout(templateHeader_);
    templateRow->setContentsMargins(0, 0, 0, 0);
    templateRow->setSpacing(spacing);
    templateCaption_ = OutsideText::label(QStringLiteral("Template"), templateHeader_);
    templateRow->addWidget(templateCaption_, 0, Qt::AlignVCenter);
    templateRow->addStretch(1);
    fillTemplateButton_ = new QPushButton(QStringLiteral("Fill template"), templateHeader_);
    hoverHelp(fillTemplateButton_, QString::fromUtf8(fillTemplateHelp));
    // Changes the model alone; the editor gets the ticked text when the model's signal leads to
    // refresh.
    connect(fillTemplateButton_, &QPushButton::clicked, this, [this] { model_->tickTemplateBoxes(); });
    templateRow->addWidget(fillTemplateButton_, 0, Qt::AlignVCenter);
    stack_->addWidget(templateHeader_);

    templateEditor_ = new QPlainTextEdit(this);
    templateFrame_ = outlined(templateEditor_, 1, 1);
    templateFrame_->setMinimumHeight(160);
    stack_->addWidget(templateFrame_, 1);

    // The Outline around each editor draws the border, so the editor's own frame is turned off.
    for (auto* editor : {bodyEditor_, templateEditor_}) {
        editor->setFrameShape(QFrame::NoFrame);
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The text is painted on the viewport, a child widget with its own background, so clearing
        // the editor's palette is not enough by itself.
        editor->viewport()->setAutoFillBackground(false);
        clearBackground(editor);
        // Tab moves on to the next control, as in the other fields.
        editor->setTabChangesFocus(true);
    }
    // textChanged also fires for setPlainText, so without the writing_ test the text that showText
    // writes would be sent back to the model as if typed. Real typing passes both tests and
    // reaches setPrBody.
    connect(bodyEditor_, &QPlainTextEdit::textChanged, this, [this] {
        if (writing_)
            return;
        if (isLocked()) {
            refresh();
            return;
        }
        model_->setPrBody(bodyEditor_->toPlainText().toStdString());
    });
    // Works as the body editor's handler does. The nested textChanged that refresh causes while
    // restoring locked text ends at the writing_ test, so it does not recurse.
    connect(templateEditor_, &QPlainTextEdit::textChanged, this, [this] {
        if (writing_)
            return;
        if (isLocked()) {
            refresh();
            return;
        }
        model_->setPrTemplate(templateEditor_->toPlainText().toStdString());
    });
}

// Runs at construction and again after each palette change, because the caption colours and the
// icons are made from the palette of the moment. It sets looks on child widgets only, so it does
// not bring a new PaletteChange to the form itself.
void PullRequestCreateForm::applyLook() {
    InterfaceStyle style(*defaults_);
    header_->setFont(style.font(TextStyle::subheadline, QFont::DemiBold));
    waitingLine_->setFont(style.font(TextStyle::caption));
    titleField_->setFont(style.font(TextStyle::body));
    bodyEditor_->setFont(style.font(TextStyle::body));
    templateEditor_->setFont(style.font(TextStyle::body, std::nullopt, true));
    fillTemplateButton_->setFont(style.font(TextStyle::subheadline));
    auto secondary = InterfaceColors::secondaryLabel(palette());
    for (auto* caption : {waitingLine_, bodyCaption_, templateCaption_}) {
        caption->setFont(style.font(TextStyle::caption));
        setTextColour(caption, secondary);
    }

    // The ink colour goes into the icon when it is made, so a new palette needs new icons.
    auto ink = palette().color(QPalette::ButtonText);
    generateButton_->setIcon(SymbolIcons::icon("sparkles", ink));
    resetButton_->setIcon(SymbolIcons::icon("arrow.counterclockwise", ink));
    fillTemplateButton_->setIcon(SymbolIcons::icon("checklist", ink));
    fillTemplateButton_->setIconSize(QSize(12, 12));
    if (spinner_)
        spinner_->update();
}

void PullRequestCreateForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The header_ test keeps applyLook from running before build has made the widgets it styles.
    if (event->type() == QEvent::PaletteChange && header_) {
        applyLook();
        // The labels row takes its colours when it is made, from its parent, which learns of the
        // change only after this form: it is made again once the change has gone round.
        QTimer::singleShot(0, this, [this] {
            // Forgetting the shown contents makes the comparison in refreshLabels fail, so the row
            // is made anew although its labels are unchanged.
            shownLabels_.reset();
            refreshLabels();
        });
    }
}

// --- Derived state ----------------------------------------------------------------------------------

bool PullRequestCreateForm::isBlocked() const {
    // An unpushed branch below holds up only a new pull request, not the editing of an existing
    // one. An opening or branch action in progress blocks in both modes.
    return (isCreating() && model_->unpushedBelow().has_value()) || model_->isOpening() ||
           model_->isBranchActionRunning();
}

// A template must exist in either mode; when editing, the model must also keep the template apart
// from the body, as otherwise there is no separate text to show.
bool PullRequestCreateForm::showsTemplate() const {
    return model_->hasTemplate() &&
           (isCreating() || (model_->isEditing() && model_->editingSplitsTemplate()));
}

// Uses the same mode test as showsTemplate but without hasTemplate, so a new pull request gets the
// own-words help even when there is no template.
QString PullRequestCreateForm::bodyHelp() const {
    bool appendsTemplate = isCreating() || (model_->isEditing() && model_->editingSplitsTemplate());
    return QString::fromLatin1(appendsTemplate ? ownWordsHelp : asOnGitHubHelp);
}

// Looks at title and body only: an edited template or picked labels alone do not bring up the
// question before generating or resetting.
bool PullRequestCreateForm::typedNothing() const {
    return isBlank(model_->prTitle()) && isBlank(model_->prBody());
}

// --- Showing the model ------------------------------------------------------------------------------

void PullRequestCreateForm::showText(QPlainTextEdit* editor, const std::string& text, bool& writing) {
    // Writes only when the text differs. An edit the user just made comes back here through the
    // model's signal; setting it again would reset the caret and clear the undo history while they
    // type.
    auto shown = QString::fromStdString(text);
    if (editor->toPlainText() == shown)
        return;
    // The caret stays where it was as far as the new text reaches.
    int position = editor->textCursor().position();
    // Raised just around setPlainText, whose textChanged arrives before the call returns; the
    // handler sees the flag and leaves the model alone.
    writing = true;
    editor->setPlainText(shown);
    writing = false;
    auto cursor = editor->textCursor();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less. With the caret at 12 and new text "Fix", the count is 4 and the caret lands at 3;
    // empty text gives 1 and position 0.
    cursor.setPosition(std::min(position, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
}

// Brings every part of the form in line with the model and may run at any time and repeatedly.
// Title and editors are rewritten only if their text differs, so a refresh set off by typing in
// one field does not disturb the others.
void PullRequestCreateForm::refresh() {
    const bool creating = isCreating();
    const bool locked = isLocked();

    // editing_ is read without a test, so it must hold a value whenever isCreating() is false.
    OutsideText::setText(header_, creating ? QStringLiteral("No open pull request for this branch")
                                           : QStringLiteral("Editing #%1").arg(editing_->number));

    auto below = creating ? model_->unpushedBelow() : std::nullopt;
    waitingLine_->setVisible(below.has_value());
    if (below) {
        QFont name = NameStyle(*defaults_).small();
        // The branch name is filled in last, so a "%1" inside it is not taken for a placeholder.
        // The family is escaped as well, since its double quotes stand inside a single-quoted
        // attribute.
        waitingLine_->setText(
            QStringLiteral("Waiting on <span style='font-family: %1; font-size: %2pt'>%3</span> below it to "
                           "be pushed and opened first")
                .arg(quotedFamily(name.family()).toHtmlEscaped())
                .arg(name.pointSizeF())
                .arg(OutsideText::escaped(QString::fromStdString(*below))));
    }

    auto title = QString::fromStdString(model_->prTitle());
    // While the user types, field and model agree and the caret is left alone. A title from
    // elsewhere is written and shown from its start, which matters when it is longer than the
    // field.
    if (titleField_->text() != title) {
        writing_ = true;
        titleField_->setText(title);
        titleField_->setCursorPosition(0);
        writing_ = false;
    }
    setReadOnlyLook(titleField_, locked);
    hoverHelp(titleField_, withReadOnlyHelp(titleHelp, locked));

    generateButton_->setVisible(!isGenerating_);
    // One commit's own message needs no model; several cannot be described without one.
    const bool lacksModel = model_->commitsAboveBase() > 1 && !model_->operations().hasLanguageModel();
    // With one commit the button works without a language model; with two or more and no model it
    // is disabled, and its help says why.
    generateButton_->setEnabled(!locked && !lacksModel);
    hoverHelp(generateButton_,
              QString::fromUtf8(lacksModel ? FoundationModelClient::unavailableMessage : generateHelp));
    if (isGenerating_ && !spinner_) {
        spinner_ = new Spinner(generateSide, titleRow_);
        spinner_->setAccessibleName(QStringLiteral("Generating"));
        // Index 1 lies between the field and the generate button, which is hidden while
        // generating, so the spinner appears where the button was.
        static_cast<QHBoxLayout*>(titleRow_->layout())->insertWidget(1, spinner_, 0, Qt::AlignVCenter);
        spinner_->show();
    } else if (!isGenerating_ && spinner_) {
        spinner_->deleteLater();
        // Cleared at once, though the widget goes later, so that applyLook does not touch it and
        // the next run makes a new spinner.
        spinner_ = nullptr;
    }
    resetButton_->setEnabled(!locked);

    refreshLabels();

    showText(bodyEditor_, model_->prBody(), writing_);
    setReadOnlyLook(bodyEditor_, locked);
    hoverHelp(bodyEditor_,
              locked ? bodyHelp() + QLatin1Char('\n') + QString::fromLatin1(readOnlyHelp) : bodyHelp());

    const bool template_ = showsTemplate();
    templateHeader_->setVisible(template_);
    templateFrame_->setVisible(template_);
    // Written even while the editor is hidden, so it already holds the current text when it is
    // shown.
    showText(templateEditor_, model_->prTemplate(), writing_);
    setReadOnlyLook(templateEditor_, locked);
    hoverHelp(templateEditor_, withReadOnlyHelp(templateHelp, locked));
    // Looks for the literal "[ ]": a template with "- [ ] Tested" enables the button, one with
    // only "- [x] Tested" has nothing left to tick.
    fillTemplateButton_->setEnabled(!isGenerating_ && model_->prTemplate().find("[ ]") != std::string::npos);
}

// Shows the row only for a new pull request in a repository that has labels, and replaces it only
// when its picked labels, available labels or enabled state change.
void PullRequestCreateForm::refreshLabels() {
    std::optional<ShownLabels> wanted;
    if (isCreating() && !model_->availableLabels().empty())
        wanted = ShownLabels{model_->prLabels(), model_->availableLabels(), !isLocked()};
    // Refreshes caused by other changes, such as typing in the title, stop here and leave the row
    // and a menu open in it alone. With nothing wanted and nothing shown there is no row to make
    // either.
    if (wanted == shownLabels_ && (labelsRow_ || !wanted))
        return;
    shownLabels_ = wanted;
    // The row is a value made again for new contents; the old one goes once the event that changed
    // them (possibly a pick in its own menu) is over.
    if (labelsRow_) {
        labelsRow_->hide();
        labelsRow_->deleteLater();
        labelsRow_ = nullptr;
    }
    labelsSlot_->setVisible(wanted.has_value());
    if (!wanted)
        return;
    LabelsRow::Members members;
    members.picked = wanted->picked;
    members.available = wanted->available;
    members.isEnabled = wanted->isEnabled;
    members.help = labelsHelp;
    // The callback holds the form weakly, so a pick that arrives after the form is gone does
    // nothing.
    QPointer<PullRequestCreateForm> self(this);
    members.onToggle = [self](const std::string& label) {
        if (self)
            self->toggleLabel(label);
    };
    labelsRow_ = new LabelsRow(std::move(members), *defaults_, labelsSlot_);
    labelsSlot_->layout()->addWidget(labelsRow_);
    labelsRow_->show(); // a child made after its parent was shown starts hidden
}

// --- Actions ----------------------------------------------------------------------------------------

void PullRequestCreateForm::toggleLabel(const std::string& label) {
    // Works on a copy and hands the whole list back. Removing takes out every equal entry, so
    // toggling "bug" in {bug, ui, bug} leaves {ui}; a label not yet picked goes to the end.
    auto labels = model_->prLabels();
    if (std::find(labels.begin(), labels.end(), label) != labels.end())
        labels.erase(std::remove(labels.begin(), labels.end(), label), labels.end());
    else
        labels.push_back(label);
    model_->setPrLabels(std::move(labels));
}

// Returns true only when the user presses the confirming button. The box runs its own event loop,
// in which the form itself can be destroyed, so callers must check that it still exists before
// touching a member.
bool PullRequestCreateForm::ask(const char* question, const char* button) {
    auto title = QString::fromUtf8(question);
    auto goOn = QString::fromUtf8(button);
    if (environment_.confirm)
        return environment_.confirm(title, goOn);
    // On the heap: when the form goes while the question is open, the box goes with it and `exec`
    // comes back rejected.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    auto* confirming = box->addButton(goOn, QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel answers both Enter and Escape, so a stray key leaves the typed text as it is.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->exec();
    // The form's destruction deletes the box as its child and clears the pointer, which counts as
    // not confirmed; deleting the null pointer after that has no effect.
    bool confirmed = box && box->clickedButton() == confirming;
    delete box.data();
    return confirmed;
}

// Blank title and body start at once with replacing off; otherwise the user is asked first and a
// yes passes replacing on to the model.
void PullRequestCreateForm::generate() {
    if (isGenerating_)
        return;
    if (typedNothing()) {
        startGeneration(false);
        return;
    }
    QPointer<PullRequestCreateForm> self(this);
    isConfirmingGenerate_ = true;
    bool confirmed = ask(generateQuestion, "Generate");
    if (!self)
        return;
    isConfirmingGenerate_ = false;
    // Events run while the question is open, so a generation may have begun meanwhile; testing
    // again prevents a second one beside it.
    if (confirmed && !isGenerating_)
        startGeneration(true);
}

void PullRequestCreateForm::startGeneration(bool replacing) {
    // Set before refresh, which reads it to swap the button for the spinner, and before the task
    // starts, so a second click returns early in generate.
    isGenerating_ = true;
    refresh();
    QPointer<PullRequestCreateForm> self(this);
    auto model = model_;
    auto* defaults = defaults_;
    // The run belongs to the model: it ends there even when the form goes meanwhile.
    startDetached([self, model, defaults, replacing]() -> QCoro::Task<> {
        bool applied = false;
        // A failure leaves applied false and execution goes on below; if the exception escaped,
        // isGenerating_ would stay set and the spinner would keep turning.
        try {
            auto running = model->generateDescription(replacing);
            applied = co_await running;
        } catch (...) {
            // The model reports its own failures.
        }
        // Must come before any use of defaults, which may point to the set the form owns and would
        // then be gone with it.
        if (!self)
            co_return;
        // Both an exception and a result of false lead here, and the utility tab is switched to
        // the errors.
        if (!applied)
            defaults->set(UtilityTabTarget::key, std::string(UtilityTabTarget::errors));
        // Cleared before refresh so that the spinner goes and the button returns; the signal comes
        // last, when the form already shows the finished state.
        self->isGenerating_ = false;
        self->refresh();
        emit self->generationEnded(applied);
    });
}

void PullRequestCreateForm::reset() {
    // Blank title and body are replaced without a question.
    if (!typedNothing()) {
        QPointer<PullRequestCreateForm> self(this);
        isConfirmingReset_ = true;
        bool confirmed = ask(resetQuestion, "Reset");
        if (!self)
            return;
        isConfirmingReset_ = false;
        if (!confirmed)
            return;
    }
    // The coroutine holds the model and does not touch the form, so it needs no check that the
    // form still exists; new texts reach the fields through the model's signals.
    auto model = model_;
    startDetached([model]() -> QCoro::Task<> {
        auto resetting = model->resetToCommits();
        co_await resetting;
    });
}

} // namespace corvanta
