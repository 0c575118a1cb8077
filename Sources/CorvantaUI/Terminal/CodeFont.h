#pragma once

#include <QFont>

namespace corvanta {

// The monospace font terminal views start with, until the code font setting reaches them.
QFont defaultTerminalFont();

} // namespace corvanta
