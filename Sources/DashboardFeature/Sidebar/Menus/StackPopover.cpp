/*
 * Shows one worktree's branch stack and lets the user leave branches out, count them in again or
 * cut a new one on top. The constructor builds the new-branch line once; render() replaces
 * everything above it from stack_ and excluded_, which load() fills in two steps with a render
 * after each. Row buttons call setExclusion(), which writes to the model and loads again, so the
 * view is redrawn from what the model reports. The coroutines may outlast the widget, so after a
 * wait they test a QPointer before touching members. applyEnabled() derives the input's state and
 * has to run whenever the stack, the typed text or isCreating_ changes.
 */
#include "DashboardFeature/Sidebar/Menus/StackPopover.h"

#include "CorvantaUI/Controls/BusyButton.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Controls/PopoverContent.h"
#include "CorvantaUI/Controls/ViewHelpers.h"
#include "CorvantaUI/Icons/SymbolIcons.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"
#include "CorvantaUI/Styles/NamedColour.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "DashboardFeature/Sidebar/Controls/MiddleElidedLabel.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int iconSide = 12;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Changes only the text colour, on a copy of the widget's palette. The colour is resolved at the
// time of the call.
void paintSecondary(QWidget* view) {
    QPalette colours = view->palette();
    colours.setColor(QPalette::WindowText, resolved(NamedColour::secondary, colours));
    view->setPalette(colours);
}

// Constructing the layout with its owner installs it there, so callers only have to add widgets.
QHBoxLayout* line(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

// A borderless button showing a symbol; its label and help are what assistive technologies read.
QToolButton* symbolButton(const std::string& symbol, const QString& label, const QString& help,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol, resolved(NamedColour::secondary, button->palette())));
    // Slightly larger than the row icons: 12 + 2 gives 14 by 14.
    button->setIconSize(QSize(iconSide + 2, iconSide + 2));
    button->setAccessibleName(label);
    hoverHelp(button, help);
    return button;
}

} // namespace

StackPopover::StackPopover(WorktreeItem item, DashboardModel& model, std::function<void()> onCreated,
                           const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), model_(model), onCreated_(std::move(onCreated)),
      defaults_(defaults) {
    auto* inner = new QWidget;
    body_ = new QVBoxLayout(inner);
    body_->setContentsMargins(12, 12, 12, 12);
    body_->setSpacing(8);
    // The new-branch line must exist before the first render(), which inserts above it and ends in
    // applyEnabled(), where field_ and createButton_ are dereferenced.
    body_->addWidget(newBranchLine());
    content_ = new PopoverContent(popoverWidth, inner, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut works while the focus is anywhere inside the popover, including the text field,
    // and not elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // Going through the button keeps the shortcut bound to the same enabled state as a click.
        if (createButton_->isEnabled())
            createButton_->tap();
    });

    // Draws the loading text first, as stack_ is still empty. A QCoro task starts at once, so
    // load() runs up to its first real wait within the constructor.
    render();
    load();
}

QLabel* StackPopover::caption(const QString& value, QWidget* parent) {
    auto* label = OutsideText::label(value, parent);
    label->setFont(InterfaceStyle(defaults_).font(TextStyle::caption));
    label->setWordWrap(true);
    paintSecondary(label);
    return label;
}

// --- Loading and actions -----------------------------------------------------------------------------

QCoro::Task<> StackPopover::load() {
    QPointer<StackPopover> self(this);
    // The exclusions first: they show at once, while the stack is derived.
    excluded_ = model_.excludedStackBranches(item_);
    // On the first load this still shows the loading text. On a later one stack_ keeps its
    // previous value until the new one arrives, so the rows stay visible instead of falling back
    // to that text.
    render();
    auto deriving = model_.inferredStack(item_);
    auto stack = co_await deriving;
    if (!self)
        co_return;
    stack_ = std::move(stack);
    render();
}

QCoro::Task<> StackPopover::create() {
    // Taken as typed: git and the stacks service judge the name, and a refusal reaches the error log.
    const auto name = field_->text().toStdString();
    if (name.empty())
        co_return;
    // Return in the field calls create() directly, so the conditions that disable the button are
    // tested here too.
    if (!stack_ || stack_->stackingBlocker)
        co_return;
    // Set before the field is cleared, because clearing emits textChanged and so runs
    // applyEnabled(), which must already see the attempt as running. The empty field also makes a
    // second call stop at the name test.
    isCreating_ = true;
    field_->clear();
    applyEnabled();

    QPointer<StackPopover> self(this);
    auto& model = model_;
    // Copied into the coroutine's frame because onCreated_ is gone after the wait if the popover
    // has been destroyed.
    auto finished = onCreated_;
    auto stacking = model.stackBranch(name, item_);
    co_await stacking;
    // The attempt ends for the host whether or not the popover is still there.
    if (finished)
        finished();
    // Tested after finished() and not before, since the host may close the popover in that very
    // call.
    if (!self)
        co_return;
    isCreating_ = false;
    applyEnabled();
}

// The branch is taken by value so that the coroutine's frame owns it, independent of the row whose
// button was pressed and which load() replaces. No member is touched after the wait, so no guard
// of its own is needed here.
QCoro::Task<> StackPopover::setExclusion(std::string branch, bool excluded) {
    model_.setStackExclusion(branch, excluded, item_);
    auto loading = load();
    co_await loading;
}

// --- Layout --------------------------------------------------------------------------------------

void StackPopover::render() {
    // Everything above the new-branch line is drawn afresh from the view state.
    if (section_) {
        // A press inside it may have led here: it goes once that press has been handled.
        body_->removeWidget(section_);
        // A widget without a parent counts as a window of its own, so it is hidden before it is
        // detached. Once detached it is no longer found among the popover's children while it
        // waits for deletion.
        section_->hide();
        section_->setParent(nullptr);
        section_->deleteLater();
    }
    section_ = new QWidget;
    auto* layout = new QVBoxLayout(section_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* title = new QWidget(section_);
    auto* titleLine = line(title);
    auto* heading = OutsideText::label(QStringLiteral("Stack in"), title);
    heading->setFont(InterfaceStyle(defaults_).font(TextStyle::headline));
    titleLine->addWidget(heading);
    // Until the stack is known, the title falls back to the branch recorded in the row's item.
    auto* name = new MiddleElidedLabel(text(stack_ ? stack_->checkedOut : item_.worktree.branch), title);
    name->setObjectName(QStringLiteral("titleBranch"));
    name->setFont(NameStyle(defaults_).font());
    titleLine->addWidget(name, 1);
    layout->addWidget(title);

    if (stack_) {
        layout->addWidget(stacked(*stack_));
    } else {
        auto* loading = caption(QStringLiteral("Working out which branches are stacked here…"), section_);
        loading->setObjectName(QStringLiteral("loading"));
        layout->addWidget(loading);
    }

    auto* divider = new QFrame(section_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The previous label belonged to the section just discarded, so the pointer is cleared even
    // when no new blocker follows; otherwise it would dangle.
    blocker_ = nullptr;
    if (stack_ && stack_->stackingBlocker) {
        blocker_ = caption(text(*stack_->stackingBlocker), section_);
        blocker_->setObjectName(QStringLiteral("blocker"));
        layout->addWidget(blocker_);
    }
    // Index 0 keeps the section above the new-branch line. The insertion also gives the section
    // its parent.
    body_->insertWidget(0, section_);
    applyEnabled();
}

QWidget* StackPopover::stacked(const BranchStack& stack) {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // A single branch needs a sentence of explanation, unless something was left out, in which
    // case the list below already tells more. With base "main" and "main" checked out, the text
    // says the worktree is on main itself; with "feature" checked out, it says that only feature
    // is here. The rows follow in either case.
    if (stack.branches.size() <= 1 && excluded_.empty()) {
        const auto& checkedOut = stack.checkedOut;
        auto message = stack.base && stack.checkedOut == *stack.base
                           ? "This worktree is on " + checkedOut + " itself; cut a branch to start a stack."
                           : "Only " + checkedOut + " is here; nothing is stacked on it yet.";
        auto* lone = caption(text(message), section);
        lone->setObjectName(QStringLiteral("lone"));
        layout->addWidget(lone);
    }

    auto* rows = new QWidget(section);
    rows->setObjectName(QStringLiteral("rows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(4);
    if (stack.base)
        rowsLayout->addWidget(row(*stack.base, std::nullopt, true));
    for (std::size_t index = 0; index < stack.branches.size(); ++index) {
        // The base is listed once, as the base; the numbering keeps its place.
        if (stack.base && stack.branches[index] == *stack.base)
            continue;
        // Numbers come from the position in the full list, so a skipped base leaves a gap. With
        // base "main" and branches main, a, b, the rows read –, 2 and 3; if the list holds only a
        // and b, they read 1 and 2.
        rowsLayout->addWidget(row(stack.branches[index], index + 1, false));
    }
    layout->addWidget(rows);

    if (!excluded_.empty()) {
        auto* heading = OutsideText::label(QStringLiteral("Left out"), section);
        heading->setFont(InterfaceStyle(defaults_).font(TextStyle::caption, QFont::DemiBold));
        paintSecondary(heading);
        layout->addWidget(heading);
        auto* left = new QWidget(section);
        left->setObjectName(QStringLiteral("leftOut"));
        auto* leftLayout = new QVBoxLayout(left);
        leftLayout->setContentsMargins(0, 0, 0, 0);
        leftLayout->setSpacing(4);
        for (const auto& branch : excluded_)
            leftLayout->addWidget(excludedRow(branch));
        layout->addWidget(left);
    }
    return section;
}

QWidget* StackPopover::row(const std::string& branch, std::optional<std::size_t> position, bool isBase) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("stackRow"));
    auto* layout = line(view);
    const InterfaceStyle interface(defaults_);

    auto* number = OutsideText::label(position ? QString::number(*position) : QStringLiteral("–"), view);
    number->setObjectName(QStringLiteral("position"));
    number->setFont(interface.font(TextStyle::caption, std::nullopt, true));
    paintSecondary(number);
    layout->addWidget(number);

    auto* icon = OutsideText::label(QString(), view);
    icon->setPixmap(SymbolIcons::pixmap(isBase ? "arrow.triangle.branch" : "square.stack.3d.up", iconSide,
                                        resolved(NamedColour::secondary, view->palette()),
                                        view->devicePixelRatioF()));
    icon->setFixedSize(iconSide, iconSide);
    icon->setAccessibleName(QString()); // decoration only
    layout->addWidget(icon);

    // Compared by name against the stack_ member, which is the stack that render() is drawing.
    const bool checkedOut = stack_ && branch == stack_->checkedOut;
    auto* name = new MiddleElidedLabel(text(branch), view);
    name->setObjectName(QStringLiteral("branch"));
    auto font = NameStyle(defaults_).font();
    font.setWeight(checkedOut ? QFont::DemiBold : QFont::Normal);
    name->setFont(font);
    layout->addWidget(name, 1);

    // The checked-out branch gets a mark and the base, when not checked out, gets nothing, so
    // neither can be left out from here. Any other row gets the button.
    if (checkedOut) {
        auto* mark = caption(QStringLiteral("checked out"), view);
        // Captions wrap by default; this one shares its line with the name and has to stay in one
        // piece.
        mark->setWordWrap(false);
        mark->setObjectName(QStringLiteral("checkedOut"));
        layout->addWidget(mark);
    } else if (!isBase) {
        auto* leave = symbolButton(
            "minus.circle", text("Leave " + branch + " out of this stack"),
            text("Leave " + branch + " out of this stack; the branch itself is untouched"), view);
        leave->setObjectName(QStringLiteral("leave"));
        // The name is captured by value because the reference ends with this call, long before a
        // click. The handler reaches render() while the button is still emitting its signal, which
        // the deferred deletion there allows for.
        connect(leave, &QToolButton::clicked, this, [this, branch] { setExclusion(branch, true); });
        layout->addWidget(leave);
    }
    return view;
}

QWidget* StackPopover::excludedRow(const std::string& branch) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("excludedRow"));
    auto* layout = line(view);
    auto* name = new MiddleElidedLabel(text(branch), view);
    name->setObjectName(QStringLiteral("branch"));
    name->setFont(NameStyle(defaults_).font());
    paintSecondary(name);
    layout->addWidget(name, 1);
    const auto words = text("Count " + branch + " as part of this stack again");
    auto* count = symbolButton("plus.circle", words, words, view);
    count->setObjectName(QStringLiteral("countIn"));
    connect(count, &QToolButton::clicked, this, [this, branch] { setExclusion(branch, false); });
    layout->addWidget(count);
    // The effect applies to the whole row, so the button fades along with the name. The view takes
    // ownership of it.
    auto* faded = new QGraphicsOpacityEffect(view);
    faded->setOpacity(0.6);
    view->setGraphicsEffect(faded);
    return view;
}

// Called once, from the constructor. Because the line lies outside the section that render()
// replaces, text being typed survives a reload.
QWidget* StackPopover::newBranchLine() {
    auto* view = new QWidget;
    auto* layout = line(view);
    field_ = new QLineEdit(view);
    field_->setPlaceholderText(QStringLiteral("Stack a new branch on top"));
    field_->setClearButtonEnabled(false);
    layout->addWidget(field_, 1);
    BusyButton::Options options;
    options.title = QStringLiteral("Create");
    options.busyTitle = QStringLiteral("Creating");
    options.prominent = true;
    // The button receives a callable that returns the task of create(), not a task already
    // started.
    createButton_ = new BusyButton(
        options, [this] { return create(); }, view);
    hoverHelp(createButton_,
              text("Cut this branch on top of " + item_.worktree.branch + " in this same worktree"));
    layout->addWidget(createButton_);
    connect(field_, &QLineEdit::textChanged, this, [this] { applyEnabled(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { create(); });
    return view;
}

// Input is blocked until a stack has loaded and as long as it names a blocker. The button has no
// test for isCreating_: create() clears the field and this disables it, so the empty text keeps
// the button off during the attempt. With "fix" typed, a loaded stack and no blocker, both are
// enabled.
void StackPopover::applyEnabled() {
    const bool blocked = !stack_ || stack_->stackingBlocker;
    field_->setEnabled(!isCreating_ && !blocked);
    createButton_->setActionDisabled(field_->text().isEmpty() || blocked);
}

} // namespace corvanta
