/*
 * Builds the form around a copy of a prompt, writes edits back into that copy through signal
 * handlers and hands it to the model on Save. The build methods must run first in the constructor,
 * because the font, colour, schedule, error and Save updates use the widgets without null checks.
 * Changes that alter how much room the rows need, such as a hidden row, a longer prompt or a new
 * error, lead to fitHeight, which fixes the sheet's height anew.
 */
#include "DashboardFeature/Schedules/ScheduledPromptEditor.h"

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Launch/AgentOptionPickers.h"
#include "DashboardFeature/Schedules/ScheduledPromptText.h"
#include "DashboardFeature/Schedules/ScheduledPromptsModel.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// A grouped form's box: a rounded panel holding one section's rows.
QFrame* makeSectionBox(QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("scheduledPromptSection"));
    // The selector names the object so that the border stays on this frame. A bare QFrame rule
    // would also match the labels inside, since QLabel derives from QFrame.
    box->setStyleSheet(QStringLiteral("QFrame#scheduledPromptSection { background: palette(alternate-base); "
                                      "border: 1px solid palette(mid); border-radius: 8px; }"));
    return box;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Qt's default format guesses whether a text is rich text. Error messages and time zone names
    // come from outside the sheet, so they are shown literally, even if they contain angle
    // brackets.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString frequencyTitle(PromptSchedule::Frequency frequency) {
    auto raw = rawValue(frequency);
    // Built from pointer and length, so the raw value need not end in a null character.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

} // namespace

// The defaults are kept by reference and must outlive the sheet. The model may be destroyed
// earlier: its QPointer then turns null, and save and showError check for that.
ScheduledPromptEditor::ScheduledPromptEditor(ScheduledPromptsModel& model,
                                             std::function<AgentChoices(AgentKind)> choices,
                                             ScheduledPrompt prompt, ObservableDefaults& defaults,
                                             QWidget* parent)
    : QDialog(parent), model_(&model), choices_(std::move(choices)), prompt_(std::move(prompt)),
      defaults_(defaults) {
    setWindowTitle(QStringLiteral("Scheduled prompt"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* form = new QWidget(this);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 20, 20, 12);
    sections->setSpacing(6);
    auto addSection = [&](const QString& title, QWidget* box) {
        auto* header = plainLabel(title, form);
        headers_.push_back(header);
        sections->addWidget(header);
        sections->addWidget(box);
        sections->addSpacing(10);
    };
    addSection(QStringLiteral("Scheduled prompt"), buildPromptSection());
    addSection(QStringLiteral("Schedule"), buildScheduleSection());
    error_ = plainLabel(QString(), form);
    error_->setObjectName(QStringLiteral("scheduledPromptError"));
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sections->addWidget(error_);
    column->addWidget(form);
    column->addWidget(buildButtons());

    applyFonts();
    applyColours();
    onFontChange(defaults_, this, [this] { applyFonts(); });
    connect(model_, &ScheduledPromptsModel::errorChanged, this, &ScheduledPromptEditor::showError);
    showSchedule();
    // Called once directly, because an error the model already holds would otherwise stay hidden
    // until the next errorChanged.
    showError();
    refreshSave();
    name_->setFocus(Qt::OtherFocusReason);
}

ScheduledPromptEditor::~ScheduledPromptEditor() = default;

// --- Building -------------------------------------------------------------------------------------

QWidget* ScheduledPromptEditor::buildPromptSection() {
    auto* box = makeSectionBox(this);
    auto* rows = new QFormLayout(box);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    name_ = new QLineEdit(box);
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setText(QString::fromStdString(prompt_.name));
    // textEdited reports typing only, so setting the field's text from code does not change the
    // copy.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        prompt_.name = text.toStdString();
        refreshSave();
    });
    rows->addRow(plainLabel(QStringLiteral("Name"), box), name_);

    text_ = new QPlainTextEdit(box);
    text_->setAccessibleName(QStringLiteral("Prompt"));
    // Tab moves on to the next field instead of putting a tab character into the prompt.
    text_->setTabChangesFocus(true);
    text_->setPlainText(QString::fromStdString(prompt_.prompt));
    // Connected after setPlainText on purpose: the handler reaches refreshSave, which uses save_,
    // and that pointer is still null until buildButtons has run.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        prompt_.prompt = text_->toPlainText().toStdString();
        refreshSave();
    });
    // The document's size also changes when lines wrap differently, so this catches more than
    // typed line breaks.
    connect(text_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitPromptHeight(); });
    auto* promptTitle = plainLabel(QStringLiteral("Prompt"), box);
    rows->addRow(promptTitle, text_);
    rows->setAlignment(promptTitle, Qt::AlignRight | Qt::AlignTop);

    // The bindings read and write prompt_ directly, so the pickers work on the same copy that save
    // hands over. They capture this, which holds because the pickers are a child of the sheet.
    Binding<AgentKind> agent{[this] { return prompt_.agent; },
                             [this](AgentKind kind) { prompt_.agent = kind; }};
    Binding<std::string> model{[this] { return prompt_.model; },
                               [this](std::string value) { prompt_.model = std::move(value); }};
    Binding<std::string> effort{[this] { return prompt_.effort; },
                                [this](std::string value) { prompt_.effort = std::move(value); }};
    // Built now, as the sheet opens: an agent's unknown model or effort becomes its default at once.
    pickers_ =
        new AgentOptionPickers(std::move(agent), std::move(model), std::move(effort), choices_, true, box);
    rows->addRow(pickers_);
    return box;
}

QWidget* ScheduledPromptEditor::buildScheduleSection() {
    auto* box = makeSectionBox(this);
    auto* rows = new QFormLayout(box);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QLocale shown = locale();

    repeat_ = new QComboBox(box);
    repeat_->setAccessibleName(QStringLiteral("Repeat"));
    for (auto frequency : PromptSchedule::allFrequencies)
        repeat_->addItem(frequencyTitle(frequency));
    // activated fires on the user's choice only. The setCurrentIndex calls in showSchedule
    // therefore do not come back here and start a loop.
    connect(repeat_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(PromptSchedule::allFrequencies.size()))
            return;
        prompt_.schedule.frequency = PromptSchedule::allFrequencies[static_cast<std::size_t>(index)];
        showSchedule();
    });
    rows->addRow(plainLabel(QStringLiteral("Repeat"), box), repeat_);

    weekday_ = new QComboBox(box);
    weekday_->setAccessibleName(QStringLiteral("On"));
    for (auto weekday : PromptSchedule::weekdays)
        weekday_->addItem(ScheduledPromptText::weekdayLabel(weekday, shown),
                          QVariant(static_cast<qlonglong>(weekday)));
    // The weekday number is read from the item's data, not from its row, since rows count from 0
    // while showSchedule takes weekdays as 1 to 7.
    connect(weekday_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            prompt_.schedule.weekday = weekday_->itemData(index).toLongLong();
    });
    weekdayTitle_ = plainLabel(QStringLiteral("On"), box);
    rows->addRow(weekdayTitle_, weekday_);

    // The picker and its note share one widget so that they form a single form row. showSchedule
    // finds that row through day_->parentWidget(), so day_ must stay a direct child of it.
    auto* dayRow = new QWidget(box);
    auto* dayColumn = new QVBoxLayout(dayRow);
    dayColumn->setContentsMargins(0, 0, 0, 0);
    dayColumn->setSpacing(2);
    day_ = new QComboBox(dayRow);
    day_->setAccessibleName(QStringLiteral("On day"));
    for (auto day : PromptSchedule::monthDays)
        day_->addItem(shown.toString(static_cast<qlonglong>(day)), QVariant(static_cast<qlonglong>(day)));
    connect(day_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            prompt_.schedule.day = day_->itemData(index).toLongLong();
    });
    dayColumn->addWidget(day_, 0, Qt::AlignLeft);
    monthNote_ = plainLabel(QString::fromLatin1(monthNote), dayRow);
    captions_.push_back(monthNote_);
    dayColumn->addWidget(monthNote_);
    dayTitle_ = plainLabel(QStringLiteral("On day"), box);
    rows->addRow(dayTitle_, dayRow);

    time_ = new QTimeEdit(box);
    time_->setAccessibleName(QStringLiteral("At"));
    // Hours and minutes only, in the locale's way of writing them.
    QString format = shown.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    time_->setDisplayFormat(format);
    // The stored numbers are 64 bits wide. Clamping to one step outside each range makes the cast
    // to int lossless and still leaves a bad value invalid: hour 30 becomes 24, which QTime
    // rejects, whereas an unclamped 4294967301 would usually narrow to a believable 5.
    QTime stored(static_cast<int>(std::clamp<std::int64_t>(prompt_.schedule.hour, -1, 24)),
                 static_cast<int>(std::clamp<std::int64_t>(prompt_.schedule.minute, -1, 60)));
    // A stored time out of range shows the present time; nothing is written until a pick.
    time_->setTime(stored.isValid() ? stored : QTime::currentTime());
    // Connecting after setTime is what keeps the fallback time out of the copy. Connected earlier,
    // opening the sheet could overwrite the stored hour and minute.
    connect(time_, &QTimeEdit::timeChanged, this, [this](QTime picked) {
        prompt_.schedule.hour = picked.hour();
        prompt_.schedule.minute = picked.minute();
    });
    rows->addRow(plainLabel(QStringLiteral("At"), box), time_);

    // Shown for information only: the sheet has no control that changes the zone.
    timeZone_ = plainLabel(
        QStringLiteral("Time zone: ") + QString::fromStdString(prompt_.schedule.timeZoneIdentifier), box);
    captions_.push_back(timeZone_);
    rows->addRow(QString(), timeZone_);

    enabled_ = new QCheckBox(QStringLiteral("Enabled"), box);
    enabled_->setChecked(prompt_.isEnabled);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { prompt_.isEnabled = on; });
    rows->addRow(QString(), enabled_);

    for (auto* picker : {repeat_, weekday_, day_})
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The day picker needs no entry here, because AlignLeft in its own column already keeps it
    // from being stretched.
    for (QWidget* field :
         {static_cast<QWidget*>(repeat_), static_cast<QWidget*>(weekday_), static_cast<QWidget*>(time_)})
        field->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QWidget* ScheduledPromptEditor::buildButtons() {
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(20, 0, 20, 20);
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), buttons);
    save_ = new QPushButton(QStringLiteral("Save"), buttons);
    // Plain Return belongs to the fields; Save answers Ctrl+Return only.
    for (auto* button : {cancel_, save_})
        button->setAutoDefault(false);
    save_->setObjectName(QStringLiteral("scheduledPromptSave"));
    row->addWidget(cancel_);
    row->addWidget(save_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &ScheduledPromptEditor::save);
    // Qt tells the main Return key from the keypad's Enter, so each gets its own shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | key), this);
        connect(shortcut, &QShortcut::activated, this, &ScheduledPromptEditor::save);
    }
    return buttons;
}

// --- State ----------------------------------------------------------------------------------------

bool ScheduledPromptEditor::canSave() const {
    return prompt_.isValid();
}

// Checks validity itself, since the shortcuts call it directly and do not depend on whether the
// Save button is enabled.
void ScheduledPromptEditor::save() {
    if (!canSave() || !model_)
        return;
    // On false the sheet stays open with the copy untouched, so the user can try again. Any
    // message arrives separately, through errorChanged and showError.
    if (model_->save(prompt_))
        accept();
}

void ScheduledPromptEditor::refreshSave() {
    save_->setEnabled(canSave());
}

// Brings the pickers in line with the copy and shows only the rows the frequency uses. Hiding a
// row leaves its value in the copy, so going from weekly to daily and back finds the same weekday.
void ScheduledPromptEditor::showSchedule() {
    auto frequency = prompt_.schedule.frequency;
    // The enum value serves as the row number, so the values must count from 0 in the order of
    // allFrequencies, which filled the list.
    repeat_->setCurrentIndex(static_cast<int>(frequency));
    auto weekday = prompt_.schedule.weekday;
    // Weekday 3 selects row 2. A stored value outside 1 to 7, such as 0 or 9, gives -1: the picker
    // shows no choice and the copy keeps its value until the user picks. Days of the month work
    // the same way, with 31 on row 30.
    weekday_->setCurrentIndex(weekday >= 1 && weekday <= 7 ? static_cast<int>(weekday - 1) : -1);
    auto day = prompt_.schedule.day;
    day_->setCurrentIndex(day >= 1 && day <= 31 ? static_cast<int>(day - 1) : -1);
    // The cast relies on weekday_ being a direct child of the section box, whose layout
    // buildScheduleSection makes a QFormLayout.
    auto* rows = static_cast<QFormLayout*>(weekday_->parentWidget()->layout());
    rows->setRowVisible(weekday_, frequency == PromptSchedule::Frequency::weekly);
    rows->setRowVisible(day_->parentWidget(), frequency == PromptSchedule::Frequency::monthly);
    fitHeight();
}

// A model that is gone counts as having no error. The empty label is hidden, not just cleared, so
// it takes no room in the height measured next.
void ScheduledPromptEditor::showError() {
    const auto& message = model_ ? model_->error() : std::nullopt;
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
    fitHeight();
}

void ScheduledPromptEditor::fitPromptHeight() {
    // The box grows with its text from five lines to ten, then scrolls.
    auto lines = static_cast<int>(text_->document()->documentLayout()->documentSize().height());
    // QPlainTextEdit's document layout gives its height in lines, not pixels, so it can be clamped
    // directly: 3 lines become 5, 7 stay 7 and 14 become 10.
    lines = std::clamp(lines, promptMinimumLines, promptMaximumLines);
    int margins = static_cast<int>(text_->document()->documentMargin() * 2) + text_->frameWidth() * 2 +
                  text_->contentsMargins().top() + text_->contentsMargins().bottom();
    int height = lines * text_->fontMetrics().lineSpacing() + margins;
    // An unchanged height stops here. Resizing the box can make the document report its size
    // again, and this test ends that chain.
    if (text_->height() != height) {
        text_->setFixedHeight(height);
        fitHeight();
    }
}

void ScheduledPromptEditor::fitHeight() {
    // The sheet's width is fixed, so its height is whatever its rows need at that width, wrapped
    // messages included; the size hint alone would leave a long error no room.
    auto* column = layout();
    if (!column)
        return;
    // Before the sheet is first shown its fields are not yet polished (their sizes are not final) and
    // its inner layouts miss their changes; both are brought up to date first.
    ensurePolished();
    for (auto* inner : findChildren<QLayout*>())
        inner->invalidate();
    column->invalidate();
    column->activate();
    // The error label wraps its words, so the height it needs depends on the width. The plain size
    // hint serves only when nothing in the layout has that dependence.
    int height = column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth)
                                             : column->totalSizeHint().height();
    setFixedHeight(height);
}

// --- Look -----------------------------------------------------------------------------------------

void ScheduledPromptEditor::applyFonts() {
    InterfaceStyle style(defaults_.store());
    // Children without a font of their own inherit this one. Captions and headers get theirs
    // explicitly below, which overrides the inherited font.
    setFont(style.font(TextStyle::body));
    for (auto* caption : captions_)
        caption->setFont(style.font(TextStyle::caption));
    for (auto* header : headers_)
        header->setFont(style.font(TextStyle::headline));
    // The prompt box's height is a line count times the line spacing, so a new font calls for a
    // new measurement even if the text is the same.
    fitPromptHeight();
}

// These colours are computed from the current palette and stored in the labels, so they would not
// follow a theme change by themselves. changeEvent calls this again for that reason.
void ScheduledPromptEditor::applyColours() {
    for (auto* caption : captions_) {
        QPalette own = caption->palette();
        own.setColor(QPalette::WindowText, InterfaceColors::secondaryLabel(palette()));
        caption->setPalette(own);
    }
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, InterfaceColors::red(palette()));
    error_->setPalette(red);
}

void ScheduledPromptEditor::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // applyColours sets the palettes of child labels only, so it does not send the sheet another
    // PaletteChange.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void ScheduledPromptEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The heights set during construction were measured before the sheet was shown, so it is
    // measured once more here.
    fitHeight();
    name_->setFocus(Qt::OtherFocusReason);
}

// Receives only keys the focused field left unhandled. Return in the prompt box inserts a line
// break there and does not arrive here.
void ScheduledPromptEditor::keyPressEvent(QKeyEvent* event) {
    bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !(event->modifiers() & Qt::ControlModifier)) {
        // A dialog would press its default button; here nothing but Ctrl+Return saves.
        event->accept();
        return;
    }
    // Other keys keep QDialog's behaviour, such as Escape closing the sheet without saving.
    QDialog::keyPressEvent(event);
}

} // namespace corvanta
