/*
 * Builds the pull-request footer once and then keeps it in step with the model. build makes three
 * groups and a hidden slot for each control. Afterwards a change in the model, in the watched
 * settings or at the end of a button's action leads to render, which reads the model afresh and
 * shows, hides or replaces what the slots hold. Button actions run as coroutines that hold the
 * model, not the footer, so the work outlives the view. The two shortcuts are switched by the same
 * conditions that decide their buttons.
 */
#include "PRFeature/Views/PullRequestFooterView.h"

#include "CorvantaData/Platform/AppSettings.h"
#include "CorvantaDomain/Kit/TextCharacters.h"
#include "CorvantaUI/Controls/CopyButtons.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Foundation/UtilityTabTarget.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "PRFeature/Views/PullRequestFooterLayout.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>

namespace corvanta {

namespace {

// These become the buttons' object names, by which they can be looked up. The switch has no
// default, so a compiler that checks enum switches can point out a control added without a name;
// the empty string is only for a value outside the enum.
const char* nameOf(PullRequestFooterView::Control which) {
    using C = PullRequestFooterView::Control;
    switch (which) {
    case C::rebase:
        return "rebaseButton";
    case C::restack:
        return "restackButton";
    case C::push:
        return "pushButton";
    case C::pushStack:
        return "pushStackButton";
    case C::draftForOpening:
        return "draftForOpeningButton";
    case C::open:
        return "openButton";
    case C::cancelEdit:
        return "cancelEditButton";
    case C::saveEdit:
        return "saveEditButton";
    case C::backToDraft:
        return "backToDraftButton";
    case C::merge:
        return "mergeButton";
    }
    return "";
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The button's action, then one more look at the model: the bar may have kept the button's old look
// while it was busy.
QCoro::Task<> thenRender(ButtonAction action, QPointer<QObject> footer, std::function<void()> render) {
    // The await stands inside the try because an exception from a coroutine surfaces there;
    // swallowing it lets the render below happen after a failure too.
    try {
        auto running = action();
        co_await running;
    } catch (...) {
        // The actions report their own failures.
    }
    // This task is itself the button's action, so rendering now would still find the button busy
    // and place would keep its old look. A timer of 0 waits for the event loop, and with the
    // footer as its context it does not fire once the footer is gone.
    if (footer)
        QTimer::singleShot(0, footer.data(), std::move(render));
}

// The tasks below hold the model and the settings store, never the footer: a footer rebuilt or closed
// while one runs does not end it.
QCoro::Task<> openPullRequest(std::shared_ptr<PullRequestsModel> model, bool asDraft,
                              UserDefaults* defaults) {
    // The draft flag is set before the creation starts, because the Draft and Open buttons share
    // this task and differ only in that value.
    model->setPrIsDraft(asDraft);
    auto opening = model->createPullRequest();
    if (!co_await opening)
        defaults->set(UtilityTabTarget::key, std::string(UtilityTabTarget::errors));
}

QCoro::Task<> backToDraft(std::shared_ptr<PullRequestsModel> model) {
    auto converting = model->convertToDraft();
    co_await converting;
}

QCoro::Task<> merge(std::shared_ptr<PullRequestsModel> model) {
    auto merging = model->performMergeAction();
    co_await merging;
}

} // namespace

// Qt maps CTRL to the Command key on macOS. The same key saves an edit and opens a new pull
// request; commit tells them apart by which button shows.
QKeySequence PullRequestFooterView::commitKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_Return);
}

PullRequestFooterView::PullRequestFooterView(std::shared_ptr<PullRequestsModel> model,
                                             Environment environment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), environment_(std::move(environment)) {
    // The settings store and the link opener are required and are used without further checks; the
    // other parts of the environment that are read here may be empty.
    Q_ASSERT(environment_.defaults && environment_.links);
    observed_ = new ObservableDefaults(*environment_.defaults, this);
    // build comes before the connections because render and the font callback reach into the slots
    // and the status label. The render at the end gives the first look without waiting for the
    // model to change.
    build();
    connect(model_.get(), &PullRequestsModel::changed, this, &PullRequestFooterView::render);
    // The copy buttons count what the store holds; the rebase help follows the signing setting.
    observed_->onChange(UtilityTabTarget::pullRequestCacheKey, this, [this] { render(); });
    observed_->onChange(AppSettings::requireSignedCommitsKey, this, [this] { render(); });
    onFontChange(*observed_, this, [this] {
        InterfaceStyle style(*environment_.defaults);
        setFont(style.font(TextStyle::body));
        status_->setFont(style.font(TextStyle::callout));
    });
    render();
}

PullRequestFooterView::~PullRequestFooterView() {
    // Shortcuts made on the tab would outlive this footer and answer the next one's keys twice.
    delete commitShortcut_;
    delete cancelShortcut_;
}

// With a scope widget the key works while the focus is in that widget or its children; without one
// it works anywhere in the footer's window.
QShortcut* PullRequestFooterView::shortcut(const QKeySequence& key) {
    auto* scope = environment_.shortcutScope;
    auto* made = new QShortcut(key, scope ? scope : static_cast<QWidget*>(this));
    made->setContext(scope ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
    return made;
}

void PullRequestFooterView::build() {
    InterfaceStyle style(*environment_.defaults);
    setFont(style.font(TextStyle::body));
    // Three groups: the branch actions, the copy buttons and the rest (status, draft and open, merge).
    // A narrow pane moves a group that does not fit onto a row of its own rather than squeezing titles.
    const int spacing = this->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    // A style may answer a negative number, meaning that it has no single spacing, and then 6 is
    // used. The layout fills its last group, so the trailing group has to be added after the other
    // two.
    row_ = new PullRequestFooterLayout(spacing >= 0 ? spacing : 6, this);
    row_->setContentsMargins(8, 8, 8, 8);
    auto group = [this] {
        auto* made = new QWidget(this);
        auto* layout = new QHBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        row_->addWidget(made);
        return made;
    };
    // This is the only place that adds slots; place and hide use at and rely on each control
    // having been given a holder here. The order of these calls is also the order from left to
    // right. A holder stays hidden until place or renderEditing shows it.
    auto holder = [this](QWidget* group, Control which) {
        auto* made = new QWidget(group);
        auto* layout = new QHBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        made->hide();
        group->layout()->addWidget(made);
        slots_[which].holder = made;
    };
    branchGroup_ = group();
    holder(branchGroup_, Control::rebase);
    holder(branchGroup_, Control::restack);
    holder(branchGroup_, Control::push);
    holder(branchGroup_, Control::pushStack);

    copyHolder_ = group();
    copyHolder_->hide();

    trailingGroup_ = group();
    auto* trailing = static_cast<QHBoxLayout*>(trailingGroup_->layout());
    // This spacer and the one after the status share the spare width, so the status sits between
    // them and the controls are pushed to the right edge.
    trailing->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    status_ = OutsideText::label(QString(), trailingGroup_);
    status_->setObjectName(QStringLiteral("statusText"));
    status_->setFont(style.font(TextStyle::callout));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setWordWrap(false);
    // One line that gives way when the bar is narrow rather than widening it.
    status_->setMinimumWidth(1);
    status_->hide();
    trailing->addWidget(status_);
    trailing->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    holder(trailingGroup_, Control::draftForOpening);
    holder(trailingGroup_, Control::open);
    holder(trailingGroup_, Control::cancelEdit);
    holder(trailingGroup_, Control::saveEdit);
    holder(trailingGroup_, Control::backToDraft);
    holder(trailingGroup_, Control::merge);

    // This needs the slot for cancelEdit, so it has to follow the holder calls above.
    buildEditing();
    commitShortcut_ = shortcut(commitKey());
    connect(commitShortcut_, &QShortcut::activated, this, &PullRequestFooterView::commit);
}

QPushButton* PullRequestFooterView::control(Control which) const {
    auto found = slots_.find(which);
    // isHidden reports the holder's own flag, not whether it is on screen, so the answer is right
    // even before the window is shown. Null means that the control is not offered now.
    if (found == slots_.end() || found->second.holder->isHidden())
        return nullptr;
    return found->second.button;
}

QLabel* PullRequestFooterView::statusText() const {
    return status_->isHidden() ? nullptr : status_;
}

QWidget* PullRequestFooterView::copyControls() const {
    return copyHolder_->isHidden() ? nullptr : copyBox_;
}

QString PullRequestFooterView::withShortcut(const QString& help, const QKeySequence& keys) {
    if (keys.isEmpty())
        return help;
    return help + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

// Brings one slot up to date. With an unchanged face the existing button stays and only its
// dimming and help change; with a new face it is replaced. The action passed in is dropped when
// the button stays, so an action must read whatever can vary from the model when it runs, not
// capture it at render time.
void PullRequestFooterView::place(Control which, const std::optional<Face>& face, ButtonAction action,
                                  bool disabled, const QString& help) {
    if (!face)
        return hide(which);
    auto& slot = slots_.at(which);
    auto* button = qobject_cast<BusyButton*>(slot.button);
    // A running button keeps its look, and so its refusal of further presses, until its action ends.
    if (!button || (slot.face != face && !button->isBusy())) {
        if (button) {
            // The old button is hidden at once so that it does not stand beside its successor, and
            // deleted later because this call may come from an event that it is still handling.
            button->hide();
            button->deleteLater();
        }
        BusyButton::Options options;
        options.title = face->title;
        options.busyTitle = face->busyTitle;
        options.prominent = face->prominent;
        options.keepsTitle = face->keepsTitle;
        options.systemImage = face->systemImage;
        options.disabled = disabled;
        // The action is copied into thenRender's frame, so the running task does not need this
        // lambda or its button. The inner lambda uses the bare pointer only when the timer fires,
        // which requires a live footer.
        auto wrapped = [action = std::move(action), footer = QPointer<QObject>(this), this] {
            return thenRender(action, footer, [this] { render(); });
        };
        button = new BusyButton(options, std::move(wrapped), slot.holder);
        button->setObjectName(QString::fromLatin1(nameOf(which)));
        slot.holder->layout()->addWidget(button);
        slot.button = button;
        slot.face = face;
    }
    // This also reaches a busy button, whose face is left alone: its dimming and help follow the
    // model even while it runs.
    button->setActionDisabled(disabled);
    hoverHelp(button, help);
    slot.holder->show();
}

// The button and its face stay in the slot, so showing the control again with the same face reuses
// the button.
void PullRequestFooterView::hide(Control which) {
    slots_.at(which).holder->hide();
}

// The steps before the group's visibility must run first, since it is worked out from the holders
// and the status they have just shown or hidden.
void PullRequestFooterView::render() {
    renderBranchActions();
    renderCopying();
    renderStatus();
    renderComposer();
    renderMerge();
    renderShortcuts();
    // An empty trailing group would still take a row of its own in a narrow pane.
    auto shows = [this](Control which) { return !slots_.at(which).holder->isHidden(); };
    // The holders' own hidden flags are read. isVisible would be false for everything inside a
    // hidden group, and the group could then never come back.
    trailingGroup_->setVisible(!status_->isHidden() || shows(Control::draftForOpening) ||
                               shows(Control::open) || shows(Control::cancelEdit) ||
                               shows(Control::saveEdit) || shows(Control::backToDraft) ||
                               shows(Control::merge));
}

// --- Rebase and push of the listed branch ----------------------------------------------------------

QString PullRequestFooterView::rebaseCount() const {
    auto item = model_->branchItem();
    if (!item || !item->behindDefault || *item->behindDefault <= 0)
        return {};
    return QString::number(*item->behindDefault);
}

// The done title counts only while no rebase can run, so it gives way as soon as there is work
// again. After that a need to sign beats the count, and 4 commits behind read "Rebase ↓4".
QString PullRequestFooterView::rebaseLabel() const {
    if (!model_->canRebase())
        if (auto done = model_->rebaseDoneTitle())
            return text(*done);
    if (model_->rebaseNeed() == PullRequestsModel::RebaseNeed::sign)
        return QStringLiteral("Sign");
    auto count = rebaseCount();
    return count.isEmpty() ? QStringLiteral("Rebase") : QStringLiteral("Rebase \u2193") + count;
}

// Follows the setting, not the branch's state; the constructor's observer on the same key renders
// again when it changes.
QString PullRequestFooterView::rebaseHelp() const {
    if (AppSettings::requiresSignedCommits(*environment_.defaults))
        return QStringLiteral("Rebase on origin") +
               QStringLiteral(": fetch, then rebase with --force-rebase --gpg-sign onto this ") +
               QStringLiteral(
                   "branch's own origin ref when that is fully signed and only new commits need ") +
               QStringLiteral(
                   "signatures, otherwise onto origin/HEAD re-signing everything; a conflict aborts ") +
               QStringLiteral("and reports to Messages");
    return QStringLiteral("Rebase on origin") +
           QStringLiteral(": fetch, then rebase onto origin; a conflict aborts and reports to Messages");
}

QString PullRequestFooterView::pushCount() const {
    auto count = model_->commitsAboveBase();
    return count >= 1 ? QString::number(count) : QString();
}

// The same order as in rebaseLabel: a done title only while there is nothing to push, then the
// count, so 2 commits above the base give "Push ↑2".
QString PullRequestFooterView::pushLabel() const {
    if (!model_->canPush())
        if (auto done = model_->pushDoneTitle())
            return text(*done);
    auto count = pushCount();
    return count.isEmpty() ? QStringLiteral("Push") : QStringLiteral("Push \u2191") + count;
}

// --- The draft and open group -----------------------------------------------------------------------

bool PullRequestFooterView::openDisabled() const {
    const auto& model = *model_;
    return characters::trimmingSpacesAndTabs(model.prTitle()).empty() ||
           (!model.isPushed() && model.hasUnpushedCommits()) || model.templateUnedited() ||
           model.unpushedBelow().has_value();
}

// The branch below is named first because it must be dealt with before this one can open. A blank
// title or an unpushed branch falls through to the general text.
QString PullRequestFooterView::openHelp() const {
    QString help;
    if (auto below = model_->unpushedBelow())
        help = QStringLiteral("Push and open `") + text(*below) + QStringLiteral("` below this one first");
    else if (model_->templateUnedited())
        help =
            QStringLiteral("Fill in the template before opening: it still reads as the repository wrote it");
    else
        help = QStringLiteral("Open the pull request with the form's title and body; dimmed until pushed");
    return withShortcut(help, commitKey());
}

void PullRequestFooterView::renderComposer() {
    const auto& model = *model_;
    auto* defaults = environment_.defaults;
    // The three states exclude one another, and creating wins even if the model also says that it
    // is editing. commit relies on this: Open and Save are never shown together.
    bool creating = model.needsCreateForm();
    bool editing = !creating && model.isEditing();
    bool converting = !creating && !editing && model.canConvertToDraft();

    if (creating) {
        auto dimmed = openDisabled();
        place(
            Control::draftForOpening, Face{QStringLiteral("Draft"), {}, false, true, std::nullopt},
            [model = model_, defaults] { return openPullRequest(model, true, defaults); }, dimmed,
            QStringLiteral("Open it as a draft: work to read rather than work to merge"));
        // Both buttons take the same dimmed value, but only this one is reached by the commit key,
        // which is why its help names the key and the draft's does not.
        place(
            Control::open, Face{QStringLiteral("Open"), QStringLiteral("Opening"), true, false, std::nullopt},
            [model = model_, defaults] { return openPullRequest(model, false, defaults); }, dimmed,
            openHelp());
    } else {
        hide(Control::draftForOpening);
        hide(Control::open);
    }
    renderEditing(editing);
    if (converting)
        place(
            Control::backToDraft, Face{QStringLiteral("Draft"), {}, false, true, std::nullopt},
            [model = model_] { return backToDraft(model); }, model.isBranchActionRunning(),
            QStringLiteral("Take it back to a draft: it stays open, and nobody is asked to review a draft"));
    else
        hide(Control::backToDraft);
}

// --- Merge ------------------------------------------------------------------------------------------

void PullRequestFooterView::renderMerge() {
    const auto& model = *model_;
    auto title = model.mergeActionTitle();
    if (model.isEditing() || !title)
        return hide(Control::merge);
    auto scheduled = model.isMergeScheduled();
    Face face{text(*title), text(model.mergeActionBusyTitle()), !scheduled, false,
              scheduled ? std::optional<std::string>("checkmark") : std::nullopt};
    place(
        Control::merge, face, [model = model_] { return merge(model); }, !model.canMergeAction(),
        text(model.mergeActionHelp()));
}

// --- Status, copy buttons and the bar's menu ----------------------------------------------------------

void PullRequestFooterView::renderStatus() {
    const auto& status = model_->status();
    if (!status) {
        status_->hide();
        return;
    }
    OutsideText::setText(status_, text(*status));
    // The label keeps to one line and can shrink almost to nothing, so the tooltip carries the
    // whole text.
    OutsideText::setToolTip(status_, text(*status));
    QPalette colours = status_->palette();
    // The colour is resolved from the footer's palette each time, because a fixed colour would
    // stay behind when the theme changes; changeEvent calls this again for that.
    colours.setColor(QPalette::WindowText, resolved(NamedColour::secondary, palette()));
    status_->setPalette(colours);
    status_->show();
}

// Rebuilds the copy buttons only when the selected pull request or its counts differ from those
// they were built for, for example when 3 unresolved reviews become 2. While either button is
// copying, the old box stays, busy look included, and a render after the copy replaces it.
void PullRequestFooterView::renderCopying() {
    const auto& selected = model_->selected();
    auto copying = [this] {
        if (!copyBox_)
            return false;
        auto buttons = copyBox_->findChildren<BusyButton*>();
        return std::any_of(buttons.begin(), buttons.end(),
                           [](BusyButton* button) { return button->isBusy(); });
    };
    if (!selected) {
        copyHolder_->hide();
        return;
    }
    auto counts = copyCounts(*selected);
    if (!copyBox_ || ((copiedFor_ != selected || copiedCounts_ != counts) && !copying())) {
        if (copyBox_) {
            copyBox_->hide();
            copyBox_->deleteLater();
        }
        copyBox_ = copyButtons(*selected);
        copyHolder_->layout()->addWidget(copyBox_);
        // These record what the box was built from. They must change together with it, or the next
        // comparison would rebuild it needlessly or keep stale counts.
        copiedFor_ = selected;
        copiedCounts_ = counts;
    }
    copyHolder_->show();
}

// Null without a selected pull request, so callers must check. The menu belongs to the given
// parent, and its submenu to the menu.
QMenu* PullRequestFooterView::barMenu(QWidget* parent) {
    const auto& selected = model_->selected();
    if (!selected)
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->addAction(copyPullRequestURLAction(text(selected->url), menu));
    menu->addAction(copyBranchNameAction(text(selected->headBranch), menu));
    menu->addSeparator();
    menu->addMenu(rawFeedbackMenu(*selected, menu));
    return menu;
}

void PullRequestFooterView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = barMenu(this);
    if (!menu)
        return;
    // popup returns before a choice is made, so the menu cannot live on the stack; and as a child
    // of the footer it would otherwise stay in memory after closing, one more for each
    // right-click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// --- Keys and look ----------------------------------------------------------------------------------

void PullRequestFooterView::renderShortcuts() {
    const auto& model = *model_;
    bool creating = model.needsCreateForm();
    bool editing = !creating && model.isEditing();
    // Live while its button shows and is not dimmed; a press while that button runs is refused by it.
    commitShortcut_->setEnabled((creating && !openDisabled()) || (editing && !saveDisabled()));
    cancelShortcut_->setEnabled(editing);
}

// Takes the first of the two buttons that is showing and taps it, so the key follows the same path
// as a click, busy look and later render included. With neither showing, nothing happens.
void PullRequestFooterView::commit() {
    for (auto which : {Control::saveEdit, Control::open})
        if (auto* button = qobject_cast<BusyButton*>(control(which))) {
            button->tap();
            return;
        }
}

void PullRequestFooterView::paintEvent(QPaintEvent*) {
    // The bar's material: the window colour a little towards the text, with a hairline along the top.
    QPainter painter(this);
    auto base = palette().color(QPalette::Window);
    auto ink = palette().color(QPalette::WindowText);
    // Moves each colour channel by the given share of its distance to the text colour: with a
    // white window and black text, 0.04 gives 0.96 for the fill and 0.15 gives 0.85 for the line.
    auto mix = [&](double amount) {
        return QColor::fromRgbF(base.redF() + (ink.redF() - base.redF()) * amount,
                                base.greenF() + (ink.greenF() - base.greenF()) * amount,
                                base.blueF() + (ink.blueF() - base.blueF()) * amount);
    };
    painter.fillRect(rect(), mix(0.04));
    painter.fillRect(QRect(0, 0, width(), 1), mix(0.15));
}

void PullRequestFooterView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting the label's palette sends its change event to the label, not to this footer, so this
    // does not call itself again.
    if (event->type() == QEvent::PaletteChange)
        renderStatus();
}

} // namespace corvanta
