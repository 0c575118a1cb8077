#pragma once

// The text of an editor document exactly as it is to be saved: lines joined by line feeds and every
// other character as typed. Qt's own plain-text form turns non-breaking spaces into spaces, which would
// change a file the user did not touch there.

#include <QString>

class QTextDocument;

namespace corvanta {

QString documentText(const QTextDocument& document);

} // namespace corvanta
