/*
 * Fills a hunk view with the text, gutter lengths, changed lines and click handler that all come
 * from one numbering of the hunk, so their line indexes agree.
 */
#include "ReviewFeature/Diff/DiffFileView.h"
#include "ReviewFeature/Diff/DiffHunkTextView.h"

namespace corvanta {

DiffHunkTextView* DiffFileView::selectableHunk(std::int64_t hunkIndex, const DiffHunk& hunk,
                                               DiffHunkTextView* view) const {
    auto entries = numbered(hunk);
    std::set<int> changed;
    // The 3 added to the numbers is the space, marker and space of gutterText: a five-digit old
    // number gives 10 + 3 = 13.
    std::vector<qsizetype> gutters;
    gutters.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].line.kind != DiffLine::Kind::context)
            changed.insert(static_cast<int>(index));
        // Numbers of five digits or more widen their line's gutter; copying and clicking follow it.
        gutters.push_back(std::max<qsizetype>(hunkGutterLength, entries[index].numbers.size() + 3));
    }
    // A new view has no parent yet, so the caller must place or own it.
    if (view == nullptr)
        view = new DiffHunkTextView;
    view->setGutterLength(hunkGutterLength);
    view->setLineGutters(std::move(gutters));
    view->setChangedLines(std::move(changed));
    // The callback holds its own copy of toggle, so it does not depend on this DiffFileView
    // staying alive.
    view->setOnToggleLine([toggle = toggle, hunkIndex](int line) {
        if (toggle)
            toggle(DiffSelection{hunkIndex, line});
    });
    view->setHunk(hunkText(hunkIndex, entries), codeFont, gutterWidth());
    view->setToolTip(QString::fromUtf8(hunkToolTip));
    return view;
}

} // namespace corvanta
