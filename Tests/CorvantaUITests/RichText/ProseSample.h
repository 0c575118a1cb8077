#pragma once

#include <QString>

namespace corvanta::testing {

// Wrapping prose of `words` words, every seventh one bold.
inline QString prose(int words) {
    QString text;
    for (int i = 0; i < words; ++i)
        text += (i % 7 == 0 ? QStringLiteral("<b>word</b> ") : QStringLiteral("longerword "));
    return text;
}

} // namespace corvanta::testing
