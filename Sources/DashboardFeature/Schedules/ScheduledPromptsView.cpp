/*
 * Draws the settings page for one repository's scheduled prompts and turns presses into calls on
 * the scheduler. The scheduler, the dashboard's groups and the stored repository path each lead to
 * refresh(), which rereads them and updates the picker, the error text and the rows. Presses go
 * the other way, through save(), remove() or the editor sheet, and the rows then follow the stored
 * list. Between refreshes rows_ and order_ hold the same ids, and a row widget is reused as long
 * as its id stays listed. Model and dashboard are held by QPointer, so the reading methods fall
 * back to empty data once either is gone.
 */
#include "DashboardFeature/Schedules/ScheduledPromptsView.h"

#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Schedules/ScheduledPromptEditor.h"
#include "DashboardFeature/Schedules/ScheduledPromptListing.h"
#include "DashboardFeature/Schedules/ScheduledPromptRow.h"
#include "DashboardFeature/Schedules/ScheduledPromptText.h"
#include "DashboardFeature/Schedules/ScheduledPromptsModel.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The format is fixed before the text is set, so a message holding angle brackets shows as
// written; by default QLabel guesses from the text whether it is rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Changes only the WindowText role, which QLabel draws its text in. A colour set this way no
// longer follows the page's palette, so applyColours() has to set it again when that palette
// changes.
void tint(QLabel* label, const QColor& colour) {
    QPalette own = label->palette();
    own.setColor(QPalette::WindowText, colour);
    label->setPalette(own);
}

} // namespace

ScheduledPromptsView::ScheduledPromptsView(ScheduledPromptsModel& model, DashboardModel& dashboard,
                                           ObservableDefaults& defaults, QWidget* parent)
    : QWidget(parent), model_(&model), dashboard_(&dashboard), defaults_(defaults) {
    setMinimumHeight(minimumPageHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    note_ = plainLabel(QString::fromLatin1(noteText), this);
    note_->setWordWrap(true);
    column->addWidget(note_);
    error_ = plainLabel(QString(), this);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(error_);
    column->addWidget(buildList(), 1);

    // Both calls dereference the labels and the add button, so they must come after the builders.
    // No row exists yet; the refresh at the end of the constructor makes the first ones.
    applyFonts();
    applyColours();
    onFontChange(defaults_, this, [this] { applyFonts(); });
    connect(model_, &ScheduledPromptsModel::promptsChanged, this, &ScheduledPromptsView::refresh);
    connect(model_, &ScheduledPromptsModel::runningIDChanged, this, &ScheduledPromptsView::refresh);
    connect(model_, &ScheduledPromptsModel::errorChanged, this, &ScheduledPromptsView::refresh);
    connect(dashboard_, &DashboardModel::groupsChanged, this, &ScheduledPromptsView::refresh);
    defaults_.onChange(repositoryKey, this, [this] { refresh(); });
    refresh();
}

ScheduledPromptsView::~ScheduledPromptsView() = default;

// --- Building -------------------------------------------------------------------------------------

QWidget* ScheduledPromptsView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(plainLabel(QStringLiteral("Repository"), header), 0, Qt::AlignVCenter);
    picker_ = new QComboBox(header);
    picker_->setAccessibleName(QStringLiteral("Repository"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setMaximumWidth(360);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    // QComboBox emits activated only for a user's choice, so the index refreshPicker() sets is
    // never written back to the defaults. Choosing the current repository again writes nothing.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        auto path = picker_->itemData(index).toByteArray().toStdString();
        if (path != repositoryPath())
            setRepositoryPath(path);
    });
    row->addStretch(1);
    add_ = new QToolButton(header);
    add_->setAccessibleName(QStringLiteral("Add scheduled prompt"));
    add_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    add_->setIconSize(QSize(16, 16));
    hoverHelp(add_, QString::fromLatin1(addHelp));
    row->addWidget(add_, 0, Qt::AlignVCenter);
    connect(add_, &QToolButton::clicked, this, &ScheduledPromptsView::addPrompt);
    return header;
}

QWidget* ScheduledPromptsView::buildList() {
    auto* area = new QWidget(this);
    // List and empty panel share the grid's single cell, so showing the panel over the list moves
    // nothing. The panel lies on top and lets mouse events through to the scroll area.
    auto* stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);

    scroll_ = new QScrollArea(area);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listArea_ = new QWidget(scroll_);
    listArea_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listArea_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // This stretch stays the last item of the layout and keeps a short list at the top.
    // refreshRows() relies on it by inserting rows from index 0, always ahead of the stretch.
    list_->addStretch(1);
    scroll_->setWidget(listArea_);
    scroll_->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll_, 0, 0);

    empty_ = new QWidget(area);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* panel = new QVBoxLayout(empty_);
    panel->setSpacing(6);
    panel->addStretch(1);
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    panel->addWidget(emptySymbol_);
    emptyTitle_ = plainLabel(QString::fromLatin1(emptyTitle), empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    panel->addWidget(emptyTitle_);
    emptyDescription_ = plainLabel(QString::fromLatin1(emptyDescription), empty_);
    emptyDescription_->setAlignment(Qt::AlignCenter);
    emptyDescription_->setWordWrap(true);
    panel->addWidget(emptyDescription_);
    panel->addStretch(1);
    stack->addWidget(empty_, 0, 0);
    empty_->raise();
    return area;
}

// --- Reading --------------------------------------------------------------------------------------

std::string ScheduledPromptsView::repositoryPath() const {
    return defaults_.store().string(repositoryKey).value_or(std::string());
}

// Only stores the path; the redraw comes from the observer of repositoryKey that the constructor
// registers.
void ScheduledPromptsView::setRepositoryPath(const std::string& path) {
    defaults_.store().set(repositoryKey, UserDefaults::Value(path));
}

std::vector<std::string> ScheduledPromptsView::repositoryPaths() const {
    // The static empty lists give the conditionals below an lvalue to fall back on, so the model's
    // prompts are passed by reference and not copied.
    static const std::vector<RepositoryGroup> none;
    static const std::vector<ScheduledPrompt> nothing;
    return ScheduledPromptListing::repositoryPaths(dashboard_ ? dashboard_->groups() : none,
                                                   model_ ? model_->prompts() : nothing, repositoryPath());
}

std::vector<ScheduledPrompt> ScheduledPromptsView::repositoryPrompts() const {
    if (!model_)
        return {};
    return ScheduledPromptListing::repositoryPrompts(model_->prompts(), repositoryPath(), locale());
}

// The pointer leads into the model's own vector and holds only until that list changes. Callers
// copy the prompt before they do anything that may change it.
const ScheduledPrompt* ScheduledPromptsView::stored(const std::string& promptID) const {
    if (!model_)
        return nullptr;
    for (const auto& prompt : model_->prompts())
        if (prompt.id == promptID)
            return &prompt;
    return nullptr;
}

// at() throws for an unknown id, so this depends on refreshRows() updating rows_ and order_
// together.
std::vector<ScheduledPromptRow*> ScheduledPromptsView::rows() const {
    std::vector<ScheduledPromptRow*> shown;
    for (const auto& id : order_)
        shown.push_back(rows_.at(id));
    return shown;
}

ScheduledPromptRow* ScheduledPromptsView::row(const std::string& promptID) const {
    auto found = rows_.find(promptID);
    return found == rows_.end() ? nullptr : found->second;
}

// --- Drawing --------------------------------------------------------------------------------------

void ScheduledPromptsView::refresh() {
    // Updating the widgets can lead back here, for instance through a signal. The nested call
    // returns at once, so refreshRows() never runs while rows_ is half moved into its new map.
    if (refreshing_)
        return;
    refreshing_ = true;
    auto chosen = repositoryPath();
    refreshPicker(repositoryPaths(), chosen);
    add_->setEnabled(!chosen.empty());
    // With std::nullopt as the other branch the conditional yields a temporary optional, not a
    // reference into the model; binding it to a const reference keeps it alive to the end of the
    // function.
    const auto& message = model_ ? model_->error() : std::nullopt;
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
    auto listed = repositoryPrompts();
    refreshRows(listed);
    empty_->setVisible(listed.empty());
    refreshing_ = false;
}

// Rebuilds the entries only when the paths change or the leading "choose" entry comes or goes.
// With paths /a and /b and nothing chosen there are three entries and index 0 is current; once /b
// is chosen the first entry is dropped, and /b is current at index 1 of two.
void ScheduledPromptsView::refreshPicker(const std::vector<std::string>& paths, const std::string& chosen) {
    bool chooses = chosen.empty();
    if (paths != pickerPaths_ || chooses != pickerChooses_) {
        QSignalBlocker quiet(picker_);
        picker_->clear();
        if (chooses)
            picker_->addItem(QString::fromLatin1(chooseRepositoryTitle), QByteArray());
        for (const auto& path : paths)
            picker_->addItem(ScheduledPromptText::folderName(path),
                             QByteArray(path.data(), static_cast<qsizetype>(path.size())));
        pickerPaths_ = paths;
        pickerChooses_ = chooses;
    }
    // Runs even when the entries were kept, since the choice alone may have changed. Paths are
    // compared as the bytes stored in the item data, not as the shown names; a path that is not
    // offered gives index -1, which leaves nothing selected.
    QSignalBlocker quiet(picker_);
    picker_->setCurrentIndex(
        picker_->findData(QByteArray(chosen.data(), static_cast<qsizetype>(chosen.size()))));
}

// The row belongs to listArea_ and is not yet in the layout; refreshRows() inserts and shows it.
// The lambdas can hold the bare row pointer because they run only on that row's own signals.
ScheduledPromptRow* ScheduledPromptsView::makeRow() {
    auto* made = new ScheduledPromptRow(defaults_.store(), listArea_);
    // The row tells which prompt it shows at the moment of the press.
    connect(made, &ScheduledPromptRow::switched, this,
            [this, made](bool isEnabled) { switchPrompt(made->promptID(), isEnabled); });
    connect(made, &ScheduledPromptRow::editPressed, this, [this, made] {
        if (const auto* prompt = stored(made->promptID()))
            editPrompt(*prompt);
    });
    connect(made, &ScheduledPromptRow::deletePressed, this, [this, made] { deletePrompt(made->promptID()); });
    return made;
}

// Matches rows to prompts by id. With rows a, b, c and a new list c, a, the widgets of c and a
// move to kept, b is left in rows_ and is removed, and the order c, a differs from a, b, c, so
// both are inserted anew at 0 and 1.
void ScheduledPromptsView::refreshRows(const std::vector<ScheduledPrompt>& listed) {
    auto running = model_ ? model_->runningID() : std::nullopt;
    QLocale shownLocale = locale();
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<std::string> order;
    std::map<std::string, ScheduledPromptRow*> kept;
    for (const auto& prompt : listed) {
        // Ids are unique in a well-kept store; a duplicate is shown once.
        if (kept.count(prompt.id))
            continue;
        auto found = rows_.find(prompt.id);
        ScheduledPromptRow* shown = found != rows_.end() ? found->second : makeRow();
        // What remains in rows_ after the loop is exactly the set to delete, so a reused row has
        // to leave the map here.
        if (found != rows_.end())
            rows_.erase(found);
        shown->display(prompt, ScheduledPromptText::rowStatus(prompt, running, shownLocale, zone));
        kept[prompt.id] = shown;
        order.push_back(prompt.id);
    }
    // Rows of prompts no longer listed go once the press that removed them has been handled.
    for (auto& [id, gone] : rows_) {
        list_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rows_ = std::move(kept);
    // A new row always passes through here, because its id was not in order_ before; that is what
    // puts it into the layout. With an unchanged order the layout is left alone and only the
    // contents are updated.
    if (order != order_) {
        for (const auto& id : order)
            list_->removeWidget(rows_.at(id));
        int index = 0;
        for (const auto& id : order) {
            list_->insertWidget(index++, rows_.at(id));
            rows_.at(id)->show();
        }
        order_ = std::move(order);
    }
}

// --- Actions --------------------------------------------------------------------------------------

void ScheduledPromptsView::addPrompt() {
    auto path = repositoryPath();
    if (path.empty())
        return;
    // Only the stored value "codex" changes the agent; a missing or different value leaves the one
    // a new ScheduledPrompt starts with.
    ScheduledPrompt made(path);
    if (defaults_.store().string(agentKindKey) == std::optional<std::string>("codex"))
        made.agent = AgentKind::codexCLI;
    openEditor(std::move(made));
}

void ScheduledPromptsView::editPrompt(const ScheduledPrompt& prompt) {
    openEditor(prompt);
}

void ScheduledPromptsView::openEditor(ScheduledPrompt prompt) {
    if (!model_)
        return;
    // At most one sheet is up. The old one is disconnected before reject(), because its finished
    // handler would set editor_ to null and the deleteLater() below would then go through a null
    // pointer.
    if (editor_) {
        editor_->disconnect(this);
        editor_->reject();
        editor_->deleteLater();
    }
    // Copied before the prompt is moved into the editor below.
    editing_ = prompt;
    // The editor keeps this callback and may ask after the dashboard is gone; the captured
    // QPointer then reads null and the choices come back empty.
    QPointer<DashboardModel> dashboard = dashboard_;
    auto choices = [dashboard](AgentKind agent) {
        return dashboard ? dashboard->launchChoices(agent) : AgentChoices{};
    };
    editor_ = new ScheduledPromptEditor(*model_, std::move(choices), std::move(prompt), defaults_, this);
    // The dialog is still emitting its signal when this runs, so it is deleted later and not on
    // the spot.
    connect(editor_, &QDialog::finished, this, [this] {
        editing_.reset();
        if (editor_)
            editor_->deleteLater();
        editor_ = nullptr;
    });
    editor_->open();
}

void ScheduledPromptsView::switchPrompt(const std::string& promptID, bool isEnabled) {
    // Starts from the prompt as stored now, so the switch changes isEnabled and carries every
    // other field over unchanged.
    if (const auto* prompt = stored(promptID); prompt && model_) {
        ScheduledPrompt changed = *prompt;
        changed.isEnabled = isEnabled;
        model_->save(changed);
    }
    // A refused change springs back to the stored value.
    refresh();
}

void ScheduledPromptsView::deletePrompt(const std::string& promptID) {
    if (!model_)
        return;
    // A prompt whose launch is under way stays. With no launch running the optional is empty and
    // equals no id, so the deletion goes on.
    if (model_->runningID() == promptID)
        return;
    if (const auto* prompt = stored(promptID)) {
        // The copy keeps the argument valid while the model changes the list that the stored
        // pointer leads into.
        ScheduledPrompt removed = *prompt;
        model_->remove(removed);
    }
}

// --- Look -----------------------------------------------------------------------------------------

void ScheduledPromptsView::applyFonts() {
    // The page's own font reaches the children that set none. Existing rows are told one by one to
    // apply theirs again.
    InterfaceStyle style(defaults_.store());
    setFont(style.font(TextStyle::body));
    note_->setFont(style.font(TextStyle::caption));
    error_->setFont(style.font(TextStyle::body));
    emptyTitle_->setFont(style.font(TextStyle::title3, QFont::Bold));
    emptyDescription_->setFont(style.font(TextStyle::body));
    for (auto& [id, shown] : rows_)
        shown->applyFonts();
}

// Reads the page's palette and writes only to child widgets, so calling it on a palette change
// does not cause another one on the page. The pixmap and the icon have their colour drawn in and
// must be made again as well.
void ScheduledPromptsView::applyColours() {
    QPalette source = palette();
    QColor secondary = InterfaceColors::secondaryLabel(source);
    tint(note_, secondary);
    tint(error_, InterfaceColors::red(source));
    tint(emptyDescription_, secondary);
    emptySymbol_->setPixmap(SymbolIcons::pixmap("calendar", 40, secondary, devicePixelRatioF()));
    add_->setIcon(SymbolIcons::icon("plus", source.color(QPalette::WindowText)));
}

void ScheduledPromptsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void ScheduledPromptsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first offered repository is chosen when the page is shown, not when it is built, so
    // building the page writes no setting. The refresh below runs in either case and brings the
    // row statuses up to date.
    if (repositoryPath().empty()) {
        auto paths = repositoryPaths();
        if (!paths.empty())
            setRepositoryPath(paths.front());
    }
    refresh();
}

} // namespace corvanta
