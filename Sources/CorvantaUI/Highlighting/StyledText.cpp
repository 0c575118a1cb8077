/*
 * Collects formatted runs and writes them out as plain or styled text.
 */
#include "CorvantaUI/Highlighting/StyledText.h"

#include <QTextCursor>

namespace corvanta {

void StyledText::append(QString text, QTextCharFormat format) {
    runs.push_back({std::move(text), std::move(format)});
}

QString StyledText::plainText() const {
    QString text;
    for (auto& run : runs)
        text += run.text;
    return text;
}

void StyledText::insert(QTextCursor& cursor) const {
    // Read before the loop: after an insertion `charFormat()` gives the inserted run's format,
    // which would leak into the next.
    auto base = cursor.charFormat();
    for (auto& run : runs) {
        auto format = base;
        format.merge(run.format);
        cursor.insertText(run.text, format);
    }
}

} // namespace corvanta
