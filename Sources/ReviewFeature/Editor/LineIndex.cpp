/*
 * Scans a text once for its line starts, then finds the line of a position by binary search in
 * that list.
 */
#include "ReviewFeature/Editor/LineIndex.h"

#include <algorithm>

namespace corvanta::LineIndex {

std::vector<qsizetype> starts(QStringView text) {
    std::vector<qsizetype> result{0};
    const qsizetype length = text.size();
    for (qsizetype position = 0; position < length; ++position) {
        switch (text[position].unicode()) {
        case u'\r':
            // Steps over the line feed of a pair, so "a\r\nb" gives the starts 0 and 3, with no
            // empty line between.
            if (position + 1 < length && text[position + 1] == u'\n')
                ++position;
            result.push_back(position + 1);
            break;
        case u'\n':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            result.push_back(position + 1);
            break;
        default:
            break;
        }
    }
    return result;
}

qsizetype line(qsizetype position, const std::vector<qsizetype>& starts) {
    if (starts.empty())
        return 1;
    auto atOrBefore = std::upper_bound(starts.begin(), starts.end(), position) - starts.begin();
    return std::max<qsizetype>(atOrBefore, 1);
}

} // namespace corvanta::LineIndex
