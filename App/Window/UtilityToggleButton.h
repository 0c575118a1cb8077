#pragma once

#include <QToolButton>
#include <functional>

namespace corvanta {

class ObservableDefaults;

// The borderless button that shows or hides the utility pane by flipping "showsUtilityPane". Its
// help follows the setting; the key itself belongs to the menu command that flips the same setting.
class UtilityToggleButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr const char* title = "Toggle utility pane";

    UtilityToggleButton(std::function<bool()> isShown, std::function<void(bool)> setShown,
                        ObservableDefaults& defaults, QWidget* parent = nullptr);

    // "Hide the utility pane" or "Show the utility pane"; the help adds the shortcut in parentheses.
    static QString helpText(bool isShown);
    static QString shortcutText();

protected:
    void changeEvent(QEvent* event) override;

private:
    void followSetting();

    std::function<bool()> isShown_;
    std::function<void(bool)> setShown_;
};

} // namespace corvanta
