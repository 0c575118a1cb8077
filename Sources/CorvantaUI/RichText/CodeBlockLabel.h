#pragma once

#include "CorvantaUI/RichText/WrappedTextLabel.h"

namespace corvanta {

// A Markdown code block: its text on a faint rounded panel in the mid colour of the palette in force.
// The panel is drawn here rather than by a style sheet, since a label with a style sheet stops taking
// its window's palette: in a dark window the code showed in the light theme's text colour.
class CodeBlockLabel : public WrappedTextLabel {
    Q_OBJECT

public:
    static constexpr int padding = 6;
    static constexpr int radius = 5;

    explicit CodeBlockLabel(QWidget* parent = nullptr);

    // The panel's colour under a palette.
    static QColor panelColour(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvanta
