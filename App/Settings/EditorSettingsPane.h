#pragma once

#include <QWidget>

class QLineEdit;

namespace corvanta {

class ObservableDefaults;

// The command line of the user's external editor, stored on every keystroke exactly as typed.
class EditorSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit EditorSettingsPane(ObservableDefaults& defaults, QWidget* parent = nullptr);

    QLineEdit* commandField() const { return command_; }

    // Re-reads the command.
    void refresh();

private:
    ObservableDefaults& defaults_;
    QLineEdit* command_;
};

} // namespace corvanta
