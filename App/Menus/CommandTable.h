#pragma once

#include "Menus/AppCommand.h"

#include <QKeySequence>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanta {

// The one table of the menu commands: each command's title, its keys and the hint text that hover
// help shows. A command's keys are written as on a Mac keyboard (Command with Shift and Option) and
// turned into this desktop's: Command is Ctrl, Option is Alt. While a terminal pane has the focus its
// Ctrl keys belong to the program in it, so there Command becomes Ctrl+Shift; a command without Shift
// whose Ctrl+Shift form is another command's own key has no key inside a terminal.
namespace CommandTable {

struct Key {
    int key = 0; // a Qt::Key; 0 for none
    bool shift = false;
    bool option = false;
};

struct Entry {
    AppCommand command;
    std::string_view title;
    Key key;
    // The raw value of the utility tab the entry shows, for the six tab entries.
    std::optional<std::string_view> utilityTab;
};

// Every command, in menu order within each menu: File, Edit, View, Worktree.
const std::vector<Entry>& entries();
const Entry& entry(AppCommand command);

// The command's keys outside a terminal, or while a terminal pane has the focus; empty for none.
QKeySequence keys(AppCommand command, bool inTerminal = false);
// The keys as this desktop writes them ("Ctrl+Shift+T"); empty for none.
QString hint(AppCommand command, bool inTerminal = false);

} // namespace CommandTable

} // namespace corvanta
