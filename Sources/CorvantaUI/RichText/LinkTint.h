#pragma once

#include <QColor>

class QTextDocument;

namespace corvanta {

// Qt's HTML reader gives every link the link colour of the application palette of the moment it reads
// the text, and drawing keeps that colour. A text read before a theme change, or shown under a palette
// of its own (a dark window in a light application), then keeps links hard to read. Recolours the
// document's links; answers whether any had another colour.
bool tintLinks(QTextDocument& document, const QColor& colour);

} // namespace corvanta
