#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <string>

namespace corvanta {

// The multi-line prompt box: Return inserts a line, Ctrl+Return submits (the box leaves that key to the
// form's shortcut instead of taking it), and text comes back exactly as typed or pasted: no trimming,
// non-breaking spaces and control characters kept. A thin border in the palette's mid colour frames it;
// it is drawn here rather than by a style sheet, since a widget with a style sheet stops taking its
// parent's palette and the box stayed light in a dark window.
class PromptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PromptEditor(QWidget* parent = nullptr);

    // The text as the user has it, lines joined by "\n".
    std::string text() const;
    void setText(const std::string& text);
    bool isEmpty() const;

    // Called on Ctrl+Return (or Ctrl+Enter) pressed inside the box.
    std::function<void()> onSubmitKey;

    static bool isSubmitKey(const QKeyEvent* event);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace corvanta
