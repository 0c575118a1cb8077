/*
 * Connects the button's click to a write of the pane into the defaults and then to the opener,
 * which may be empty. `defaults` is kept by reference and must outlive the button.
 */
#include "CorvantaUI/Controls/SettingsPaneLink.h"

namespace corvanta {

SettingsPaneLink::SettingsPaneLink(const QString& title, std::string pane, UserDefaults& defaults,
                                   std::function<void()> openSettings, QWidget* parent)
    : QPushButton(title, parent), pane_(std::move(pane)), defaults_(defaults),
      openSettings_(std::move(openSettings)) {
    connect(this, &QPushButton::clicked, this, [this] {
        defaults_.set(key, UserDefaults::Value(pane_));
        if (openSettings_)
            openSettings_();
    });
}

} // namespace corvanta
