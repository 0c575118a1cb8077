/*
 * Builds one action per table entry, lays the actions out in menus and carries out the chosen
 * command. A click, a shortcut or perform() triggers the action, whose signal leads to run(); that
 * changes the dashboard, calls a callback, edits the focused widget or writes to the defaults.
 * Alongside, three update methods keep the pane's title, the New Shell entry and the shortcuts in
 * step with the stored flag, the selection and the focus.
 */
#include "Menus/AppCommands.h"

#include "CorvantaUI/Controls/SettingsPaneLink.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Terminal/TerminalView.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "Menus/CommandTable.h"
#include "Menus/RequestCounters.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <vector>

namespace corvanta {

namespace {

using C = AppCommand;

// A menu's entries in order; none stands for a separator.
struct MenuLayout {
    // Decoded as Latin-1 by install(), unlike the command titles, which are UTF-8.
    const char* title;
    std::vector<std::optional<AppCommand>> entries;
};

// Each command named here needs an entry in the command table, since install() looks its action up
// with at(), which throws for a missing one.
const std::vector<MenuLayout>& menuLayouts() {
    static const std::vector<MenuLayout> layouts{
        {"File",
         {C::newAgentSession, C::openRepository, std::nullopt, C::manageSessions, std::nullopt, C::settings,
          std::nullopt, C::quit}},
        {"Edit",
         {C::undo, C::redo, std::nullopt, C::cut, C::copy, C::paste, C::selectAll, std::nullopt, C::find,
          C::findNext, C::findPrevious}},
        {"View",
         {C::toggleUtilityPane, std::nullopt, C::showReview, C::showPullRequests, C::showEditor, C::showShell,
          C::showBrowser, C::showMessages, C::resizePanes, std::nullopt, C::findFile, C::searchFileContents}},
        {"Worktree",
         {C::newShell, C::clearShell, C::push, C::rebaseOnOrigin, C::commitOutstanding, std::nullopt,
          C::refresh}},
    };
    return layouts;
}

// Starts at the widget itself and climbs through its parents; a null widget gives nullptr. The
// const is cast away because sendEdit() calls copy() and paste() on the terminal it gets back.
TerminalView* enclosingTerminal(const QWidget* widget) {
    for (auto* view = const_cast<QWidget*>(widget); view; view = view->parentWidget())
        if (auto* terminal = qobject_cast<TerminalView*>(view))
            return terminal;
    return nullptr;
}

// The names are those of the slots on Qt's text widgets, which sendEdit() looks up at run time, so
// they must match exactly. Commands that edit nothing give nullptr, and run() does not pass those
// to sendEdit().
const char* editSlot(AppCommand command) {
    switch (command) {
    case C::undo:
        return "undo";
    case C::redo:
        return "redo";
    case C::cut:
        return "cut";
    case C::copy:
        return "copy";
    case C::paste:
        return "paste";
    case C::selectAll:
        return "selectAll";
    default:
        return nullptr;
    }
}

} // namespace

AppCommands::AppCommands(DashboardModel& dashboard, ObservableDefaults& defaults, Actions actions,
                         QObject* parent)
    : QObject(parent), dashboard_(dashboard), defaults_(defaults), callbacks_(std::move(actions)) {
    for (const auto& entry : CommandTable::entries()) {
        // The title is a string_view, so its length is passed along instead of relying on a
        // terminating zero.
        auto* action =
            new QAction(QString::fromUtf8(entry.title.data(), qsizetype(entry.title.size())), this);
        // Titles are the application's own; no "&" mnemonics, whose Alt keys belong to terminals.
        action->setShortcutContext(Qt::WindowShortcut);
        auto command = entry.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        actions_[command] = action;
    }
    // These come after the loop because they look actions up in the map. They set the first state
    // themselves, since the connections below report only later changes.
    updateKeys();
    updateUtilityTitle();
    updateNewShell();
    defaults_.onChange(RequestCounters::showsUtilityPaneKey, this, [this] { updateUtilityTitle(); });
    connect(&dashboard_, &DashboardModel::selectionChanged, this, [this] { updateNewShell(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { updateKeys(); });
}

// The actions belong to this object and the menus only show them, so a title, key or enabled state
// changed later appears in the bar without another install.
void AppCommands::install(QMenuBar& bar) {
    for (const auto& layout : menuLayouts()) {
        auto* menu = bar.addMenu(QString::fromLatin1(layout.title));
        for (const auto& entry : layout.entries) {
            if (entry)
                menu->addAction(actions_.at(*entry));
            else
                menu->addSeparator();
        }
    }
}

bool AppCommands::isInTerminal(const QWidget* widget) {
    return enclosingTerminal(widget) != nullptr;
}

// Triggering the action, rather than calling run() directly, gives a call from code the same path
// as a click or a key.
void AppCommands::perform(AppCommand command) {
    auto* action = actions_.at(command);
    if (action->isEnabled())
        action->trigger();
}

void AppCommands::run(AppCommand command) {
    auto& store = defaults_.store();
    switch (command) {
    case C::newAgentSession:
        // The base and repository are cleared before the form is shown, so it does not open with
        // values left by an earlier request.
        dashboard_.setNewSessionBase(std::nullopt);
        dashboard_.setNewSessionRepository(std::nullopt);
        dashboard_.setShowsNewSession(true);
        break;
    case C::openRepository:
        dashboard_.setShowsRepositoryFinder(true);
        break;
    case C::manageSessions:
        // The wanted pane is stored before the settings open, so that it is already there when
        // they appear.
        store.set(SettingsPaneLink::key, "sessions");
        if (callbacks_.openSettings)
            callbacks_.openSettings();
        break;
    case C::settings:
        if (callbacks_.openSettings)
            callbacks_.openSettings();
        break;
    case C::quit:
        if (callbacks_.quit)
            callbacks_.quit();
        break;
    case C::undo:
    case C::redo:
    case C::cut:
    case C::copy:
    case C::paste:
    case C::selectAll:
        sendEdit(command);
        break;
    case C::find:
        find(TextFinderAction::showFindInterface);
        break;
    case C::findNext:
        find(TextFinderAction::nextMatch);
        break;
    case C::findPrevious:
        find(TextFinderAction::previousMatch);
        break;
    case C::toggleUtilityPane:
        // Only the stored flag changes here; the entry's title follows through the observer set up
        // in the constructor.
        store.set(RequestCounters::showsUtilityPaneKey, !RequestCounters::showsUtilityPane(store));
        break;
    case C::showReview:
    case C::showPullRequests:
    case C::showEditor:
    case C::showShell:
    case C::showBrowser:
    case C::showMessages:
        // The optional is dereferenced unchecked: a command added to these cases must have a
        // utilityTab in the command table.
        RequestCounters::showUtilityTab(store, *CommandTable::entry(command).utilityTab);
        break;
    case C::resizePanes:
        RequestCounters::increment(store, RequestCounters::resizePanes);
        break;
    case C::findFile:
        RequestCounters::requestFinderFocus(store, false);
        break;
    case C::searchFileContents:
        RequestCounters::requestFinderFocus(store, true);
        break;
    case C::newShell:
        // The entry is disabled without a selection; its key must not act either.
        if (dashboard_.selection())
            RequestCounters::requestNewShell(store);
        break;
    case C::clearShell:
        RequestCounters::increment(store, RequestCounters::clearShell);
        break;
    case C::push:
        RequestCounters::increment(store, RequestCounters::push);
        break;
    case C::rebaseOnOrigin:
        RequestCounters::increment(store, RequestCounters::rebase);
        break;
    case C::commitOutstanding:
        RequestCounters::increment(store, RequestCounters::commit);
        break;
    case C::refresh:
        RequestCounters::increment(store, RequestCounters::dashboardRefresh);
        break;
    }
}

void AppCommands::find(TextFinderAction action) {
    if (TextFindable::sendThroughFocusChain(QApplication::focusWidget(), action))
        return;
    RequestCounters::requestReviewFind(defaults_.store(), action);
}

void AppCommands::sendEdit(AppCommand command) const {
    auto* focus = QApplication::focusWidget();
    if (!focus)
        return;
    // This comes before the slot lookup, so in a terminal undo, redo, cut and select all end here
    // without effect, and only copy and paste act.
    if (auto* terminal = enclosingTerminal(focus)) {
        if (command == C::copy)
            terminal->copy();
        else if (command == C::paste)
            terminal->paste();
        return;
    }
    const char* slot = editSlot(command);
    // Text fields and editors offer these as slots; other widgets have nothing to edit.
    QByteArray signature = QByteArray(slot) + "()";
    // The lookup needs the full signature, such as "copy()", while the call takes the bare name.
    // Asking first keeps Qt from warning about widgets that have no such slot.
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

// The table holds one fixed title for this command; the text set here replaces it with the one for
// the current state.
void AppCommands::updateUtilityTitle() {
    bool shows = RequestCounters::showsUtilityPane(defaults_.store());
    actions_.at(C::toggleUtilityPane)
        ->setText(shows ? QStringLiteral("Hide Utility Pane") : QStringLiteral("Show Utility Pane"));
}

void AppCommands::updateNewShell() {
    actions_.at(C::newShell)->setEnabled(dashboard_.selection().has_value());
}

// Focus moves often, but the shortcuts are set again only when it enters or leaves a terminal. On
// the first call inTerminal_ is empty, which equals neither true nor false, so the keys are set
// even when no terminal has the focus.
void AppCommands::updateKeys() {
    bool inTerminal = isInTerminal(QApplication::focusWidget());
    if (inTerminal_ == inTerminal)
        return;
    inTerminal_ = inTerminal;
    for (auto& [command, action] : actions_)
        action->setShortcut(CommandTable::keys(command, inTerminal));
}

} // namespace corvanta
