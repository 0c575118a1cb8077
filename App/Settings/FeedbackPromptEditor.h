#pragma once

#include "CorvantaData/Autofix/FeedbackPrompt.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace corvanta {

class ObservableDefaults;

// The text of one feedback-loop prompt, stored exactly as typed on every change, with a button that
// puts the built-in text back.
class FeedbackPromptEditor : public QWidget {
    Q_OBJECT
public:
    FeedbackPromptEditor(FeedbackPrompt kind, ObservableDefaults& defaults, QWidget* parent = nullptr);

    FeedbackPrompt kind() const { return kind_; }
    QPlainTextEdit* textEditor() const { return editor_; }
    QPushButton* resetButton() const { return reset_; }

    // The editor's text character for character, non-breaking spaces and all.
    QString text() const;
    // Stores the built-in text; the key stays set.
    void resetPrompt();

protected:
    void changeEvent(QEvent* event) override;

private:
    void load(const QString& text);
    void store();
    void refreshReset();

    FeedbackPrompt kind_;
    ObservableDefaults& defaults_;
    QPlainTextEdit* editor_;
    QPushButton* reset_;
};

} // namespace corvanta
