#pragma once

#include <QFrame>

namespace corvanta {

// The rounded box around the commit message's subject and body: a faint border in the text colour of
// the palette in force. Drawn here rather than by a style sheet, since a widget with a style sheet
// keeps its children from taking its palette: in a dark window the message fields stayed light-themed.
class CommitMessageBox : public QFrame {
    Q_OBJECT
public:
    static constexpr int radius = 6;

    explicit CommitMessageBox(QWidget* parent = nullptr);

    // The border's colour under a palette.
    static QColor borderColour(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvanta
