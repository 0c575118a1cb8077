/*
 * Recolours a document's links in two passes: the first gathers the ranges whose colour differs,
 * the second merges the new colour into them as one edit. When nothing differs the document is not
 * touched.
 */
#include "CorvantaUI/RichText/LinkTint.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>
#include <vector>

namespace corvanta {

bool tintLinks(QTextDocument& document, const QColor& colour) {
    // Collected first: changing a format while walking the fragments would split and merge them.
    std::vector<std::pair<int, int>> stale;
    for (auto block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            auto part = fragment.fragment();
            auto format = part.charFormat();
            // Anchors without an address are mere jump targets and keep their colour.
            if (format.isAnchor() && !format.anchorHref().isEmpty() && format.foreground().color() != colour)
                stale.emplace_back(part.position(), part.length());
        }
    if (stale.empty())
        return false;
    QTextCharFormat tint;
    tint.setForeground(colour);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Formatting leaves the text's length alone, so the positions gathered earlier still hold.
    for (auto [position, length] : stale) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        // Merging sets only the foreground; underline, font and address stay.
        cursor.mergeCharFormat(tint);
    }
    cursor.endEditBlock();
    return true;
}

} // namespace corvanta
