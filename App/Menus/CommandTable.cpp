/*
 * Holds the menu commands and derives their shortcuts and hints. keys() finds the command's entry,
 * turns its key into a Qt combination and, for a terminal, adds Shift unless that collides with
 * another entry. hint() only formats what keys() gives, so the hint and the shortcut cannot
 * disagree for the same arguments.
 */
#include "Menus/CommandTable.h"

#include <algorithm>

namespace corvanta::CommandTable {

namespace {

constexpr Key command(int key) {
    return Key{key, false, false};
}
constexpr Key shiftCommand(int key) {
    return Key{key, true, false};
}
constexpr Key optionCommand(int key) {
    return Key{key, false, true};
}

// Ctrl is part of each combination. Adding Shift to a key that already has it changes nothing.
QKeyCombination combination(const Key& key, bool addShift) {
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    if (key.shift || addShift)
        modifiers |= Qt::ShiftModifier;
    if (key.option)
        modifiers |= Qt::AltModifier;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key.key));
}

} // namespace

// Built on the first call and kept until the program ends, so references returned by entry() stay
// valid.
const std::vector<Entry>& entries() {
    using C = AppCommand;
    static const std::vector<Entry> table{
        {C::newAgentSession, "New Agent Session", command(Qt::Key_N), std::nullopt},
        {C::openRepository, "Open Repository…", shiftCommand(Qt::Key_O), std::nullopt},
        {C::manageSessions, "Manage Sessions…", Key{}, std::nullopt},
        {C::settings, "Settings…", command(Qt::Key_Comma), std::nullopt},
        {C::quit, "Quit", command(Qt::Key_Q), std::nullopt},

        {C::undo, "Undo", command(Qt::Key_Z), std::nullopt},
        {C::redo, "Redo", shiftCommand(Qt::Key_Z), std::nullopt},
        {C::cut, "Cut", command(Qt::Key_X), std::nullopt},
        {C::copy, "Copy", command(Qt::Key_C), std::nullopt},
        {C::paste, "Paste", command(Qt::Key_V), std::nullopt},
        {C::selectAll, "Select All", command(Qt::Key_A), std::nullopt},
        {C::find, "Find…", command(Qt::Key_F), std::nullopt},
        {C::findNext, "Find Next", command(Qt::Key_G), std::nullopt},
        {C::findPrevious, "Find Previous", shiftCommand(Qt::Key_G), std::nullopt},

        {C::toggleUtilityPane, "Show Utility Pane", shiftCommand(Qt::Key_U), std::nullopt},
        {C::showReview, "Review", command(Qt::Key_1), "review"},
        {C::showPullRequests, "PRs", command(Qt::Key_2), "pullRequests"},
        {C::showEditor, "Editor", command(Qt::Key_3), "editor"},
        {C::showShell, "Shell", command(Qt::Key_4), "shell"},
        {C::showBrowser, "Browser", command(Qt::Key_5), "browser"},
        {C::showMessages, "Messages", command(Qt::Key_6), "errors"},
        {C::resizePanes, "Resize Panes", command(Qt::Key_0), std::nullopt},
        {C::findFile, "Find File", command(Qt::Key_T), std::nullopt},
        {C::searchFileContents, "Search File Contents", shiftCommand(Qt::Key_F), std::nullopt},

        {C::newShell, "New Shell", shiftCommand(Qt::Key_T), std::nullopt},
        {C::clearShell, "Clear Shell", command(Qt::Key_K), std::nullopt},
        {C::push, "Push", shiftCommand(Qt::Key_P), std::nullopt},
        {C::rebaseOnOrigin, "Rebase on Origin", optionCommand(Qt::Key_R), std::nullopt},
        {C::commitOutstanding, "Commit Outstanding", optionCommand(Qt::Key_K), std::nullopt},
        {C::refresh, "Refresh", command(Qt::Key_R), std::nullopt},
    };
    return table;
}

// The command must have an entry, because the search result is dereferenced without a check for
// the end. At present each AppCommand value has one, and a new value needs its row here too.
const Entry& entry(AppCommand command) {
    const auto& table = entries();
    return *std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.command == command; });
}

QKeySequence keys(AppCommand command, bool inTerminal) {
    const auto& key = entry(command).key;
    if (key.key == 0)
        return {};
    // A key with Shift is already a Ctrl+Shift form and stays as it is: Push is Ctrl+Shift+P
    // inside and outside a terminal.
    if (!inTerminal || key.shift)
        return QKeySequence(combination(key, false));
    // New Agent Session goes from Ctrl+N to Ctrl+Shift+N, which is free. Find File would go from
    // Ctrl+T to Ctrl+Shift+T, which is New Shell's, so it gets no key; Undo, Find and Find Next
    // lose theirs in the same way.
    auto shifted = combination(key, true);
    // The command cannot match itself, since only keys without Shift get this far and the table's
    // own form is compared.
    for (const auto& other : entries())
        if (other.key.key != 0 && combination(other.key, false) == shifted)
            return {};
    return QKeySequence(shifted);
}

QString hint(AppCommand command, bool inTerminal) {
    return keys(command, inTerminal).toString(QKeySequence::NativeText);
}

} // namespace corvanta::CommandTable
