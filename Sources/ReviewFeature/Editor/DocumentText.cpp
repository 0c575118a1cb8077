#include "ReviewFeature/Editor/DocumentText.h"

#include <QTextDocument>

namespace corvanta {

QString documentText(const QTextDocument& document) {
    QString text = document.toRawText();
    // The raw text separates blocks by paragraph separators, one unit each as a line feed is.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace corvanta
