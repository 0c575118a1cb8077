#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <QPushButton>
#include <functional>
#include <string>

namespace corvanta {

// A button that opens the settings window at a pane: it stores the pane under "settingsPane" first,
// so an open window switches through the key and a closed one opens at it, then opens the window.
class SettingsPaneLink : public QPushButton {
    Q_OBJECT
public:
    static constexpr const char* key = "settingsPane";

    SettingsPaneLink(const QString& title, std::string pane, UserDefaults& defaults,
                     std::function<void()> openSettings, QWidget* parent = nullptr);

private:
    std::string pane_;
    UserDefaults& defaults_;
    std::function<void()> openSettings_;
};

} // namespace corvanta
