#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace corvanta {

// What the shell tab shows for a worktree without a shell: one large "Start shell" button, centred.
class StartShellButton : public QWidget {
    Q_OBJECT
public:
    explicit StartShellButton(std::function<void()> onStart, QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }

private:
    QPushButton* button_;
};

} // namespace corvanta
