#pragma once

// The notice a terminal pane shows over its terminal when it has drawn nothing from the
// terminal-session server: one line and a "Reattach" button. Where it sits is the pane's choice.

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;

namespace corvanta {

class StalledPaneOverlay : public QFrame {
    Q_OBJECT

public:
    explicit StalledPaneOverlay(std::function<void()> reattach, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QPushButton* reattachButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> reattach_;
    QLabel* message_;
    QPushButton* button_;
};

} // namespace corvanta
