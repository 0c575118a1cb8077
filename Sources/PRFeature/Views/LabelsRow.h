#pragma once

// The captioned row of GitHub labels: the chosen ones as chips and a menu button toggling labels from
// the repository's list. It never changes the chosen list itself; a pick goes to `onToggle`, and the
// owner builds the row again from its new list.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace corvanta {

class LabelChips;
class UserDefaults;

class LabelsRow : public QWidget {
    Q_OBJECT
public:
    struct Members {
        std::vector<std::string> picked{};
        std::vector<std::string> available{};
        bool isEnabled = true;
        std::string help{};
        std::function<void(const std::string&)> onToggle{};
    };

    static constexpr int spacing = 8;

    LabelsRow(Members members, const UserDefaults& defaults, QWidget* parent = nullptr);

    // The menu button alone, for another layout.
    static QToolButton* menu(const Members& members, QWidget* parent = nullptr);

    QToolButton* menuButton() const { return menuButton_; }
    LabelChips* chips() const { return chips_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLabel* caption_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    LabelChips* chips_ = nullptr;
};

} // namespace corvanta
