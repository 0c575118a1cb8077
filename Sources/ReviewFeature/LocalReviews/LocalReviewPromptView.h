#pragma once

// The fix-prompt sheet: the prompt a local review prepared, editable in place in the model, and a
// button that puts it on the clipboard exactly as edited for the user to paste into the main agent's
// pane. It sends the prompt nowhere else.

#include <QDialog>
#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvanta {

class LocalReviewModel;
class ObservableDefaults;

class LocalReviewPromptView : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 440;

    LocalReviewPromptView(LocalReviewModel& model, ObservableDefaults& defaults, QWidget* parent = nullptr);

    // A prompt that is more than white space.
    bool canCopy() const;
    // Replaces the clipboard's text with the prompt as edited, leading and trailing white space
    // included, then closes the sheet; nothing when there is nothing to copy.
    void copyPrompt();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* copyButton() const { return copy_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyStyle();

    QPointer<LocalReviewModel> model_;
    ObservableDefaults& defaults_;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace corvanta
