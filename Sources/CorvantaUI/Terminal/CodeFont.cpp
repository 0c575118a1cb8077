/*
 * Takes the system's fixed font and adds hints that steer any substitution towards monospace.
 */
#include "CorvantaUI/Terminal/CodeFont.h"

#include <QFontDatabase>

namespace corvanta {

QFont defaultTerminalFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace corvanta
