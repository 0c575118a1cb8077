#pragma once

// The code editor's line numbers: a strip in the text view's left margin that numbers the visible
// lines, one number per line at its first row, marks changed lines with a bar at its right edge, and
// grows with the code font size. Sizes are in points, drawn at the screen's resolution.

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "ReviewFeature/Editor/GlyphStamp.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <set>
#include <vector>

namespace corvanta {

class EditingTextView;

class LineNumberRuler : public QWidget {
    Q_OBJECT

public:
    static constexpr double baseThickness = 38;  // points, at the default code font size
    static constexpr double baseLabelSize = 9;   // points
    static constexpr double labelGap = 6;        // points between a label and the right edge
    static constexpr double changedBarWidth = 2; // points

    // Installs itself in the text view's left margin and follows its scrolling.
    LineNumberRuler(EditingTextView& textView, const UserDefaults& defaults);

    // Line numbers, counted from 1, to mark as changed; redraws when the set differs.
    const std::set<int>& changedLines() const { return changedLines_; }
    void setChangedLines(std::set<int> lines);

    // Follows the code font size: the width and the label size scale with it.
    void matchCodeSize();

    // One line's number as drawn: its baseline origin and whether its changed bar is drawn, over
    // `bar` (the line's height at the right edge).
    struct Label {
        int number = 0;
        QPointF origin;
        bool changed = false;
        QRectF bar;
    };
    // The labels of the lines whose first row shows, top to bottom.
    std::vector<Label> visibleLabels() const;

    double scale() const { return scale_; }
    double thickness() const { return baseThickness * scale_; }
    const QFont& labelFont() const { return labelFont_; }
    int pixelWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double pixels(double points) const;
    double labelWidth(const QString& label) const;
    // The digits as glyphs in the label font, when one font holds them all.
    const std::optional<GlyphStamp>& digits();

    EditingTextView& textView_;
    const UserDefaults& defaults_;
    std::set<int> changedLines_;
    double scale_ = 0; // 0 until the first match, so that it always applies
    QFont labelFont_;
    std::optional<GlyphStamp> digits_;
    bool digitsMade_ = false;
    QFont digitsFont_;
    GlyphBatch batch_;
};

} // namespace corvanta
