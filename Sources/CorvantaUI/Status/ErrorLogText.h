#pragma once

#include "CorvantaUI/Status/ErrorLog.h"

#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <vector>

namespace corvanta {

// The errors tab's text: newest entry first, errors marked, each with its time, the repository name
// in bold, code spans in the name font and live web links.
namespace ErrorLogText {

struct Fonts {
    QFont prose; // message text
    QFont bold;  // the repository name at the start of a message
    QFont time;  // each entry's time
    QFont name;  // code spans

    // The system's fonts: the callout style, its bold, the caption style, and the fixed-pitch font at
    // the callout's size.
    static const Fonts& system();
};

// The URL under which the failure mark's image is stored in the document.
inline const char* failureMarkName = "corvanta-error-log:failure-mark";

std::unique_ptr<QTextDocument> attributed(const std::vector<ErrorLog::Entry>& entries, const Fonts& fonts,
                                          const QPalette& palette);

// The entry's time in the locale with hours, minutes and seconds: "3:07:09 PM", "15:07:09".
QString timeText(Date date, const QLocale& locale = QLocale::system());

// The red failure mark drawn at the given height in pixels; a null image when it cannot be made.
QImage failureMark(int height, const QPalette& palette);

} // namespace ErrorLogText

} // namespace corvanta
