#pragma once

// One hunk's text, read-only and selectable, as tall as its text at the width it is given so that a
// file's hunks stack without inner scrolling. A copy or drag leaves each line's gutter behind, and a
// click in the gutter of a changed line toggles that line instead of moving the caret.

#include "CorvantaUI/Highlighting/StyledText.h"
#include "ReviewFeature/Diff/HunkMeasurer.h"

#include <QTextEdit>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvanta {

class DiffHunkTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit DiffHunkTextView(QWidget* parent = nullptr);

    // Shows the hunk text (lines separated by line feeds, each starting with its gutter). The same text,
    // font and width again change nothing; a text that differs only in its colours keeps the selection.
    void setHunk(const StyledText& text, const QFont& font, qreal gutterWidth);
    const StyledText& hunk() const { return text_; }
    // The lines as given, separated by line feeds.
    const QString& plainHunk() const { return plain_; }

    int gutterLength() const { return gutterLength_; }
    void setGutterLength(int length) { gutterLength_ = length; }
    // A wider gutter for some lines (numbers of five digits or more); lines beyond the list take
    // `gutterLength`.
    void setLineGutters(std::vector<qsizetype> lengths) { lineGutters_ = std::move(lengths); }
    const std::set<int>& changedLines() const { return changedLines_; }
    void setChangedLines(std::set<int> lines) { changedLines_ = std::move(lines); }
    void setOnToggleLine(std::function<void(int)> action) { onToggleLine_ = std::move(action); }

    // The text of the selection as a copy carries it.
    QString selectedCode() const;
    // The line whose gutter is at a point of the viewport, when that line can be toggled.
    std::optional<int> toggleableLineAt(const QPoint& point) const;

    // Measures with a document shared with other hunk views (one per list) instead of one of its own;
    // the view remembers its height for the last width asked.
    void setMeasurer(std::shared_ptr<HunkMeasurer> measurer);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool toggleAt(const QPoint& point);
    qsizetype gutterOf(int line) const;

    StyledText text_;
    QString plain_;
    QFont font_;
    qreal gutterWidth_ = 0;
    bool hasText_ = false;
    int gutterLength_ = 0;
    std::vector<qsizetype> lineGutters_;
    std::set<int> changedLines_;
    std::function<void(int)> onToggleLine_ = [](int) {};
    std::shared_ptr<HunkMeasurer> measurer_;
    mutable std::optional<std::pair<int, int>> measured_; // width, height
};

} // namespace corvanta
