#pragma once

#include "CorvantaUI/Foundation/DesktopBrowsers.h"

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;

namespace corvanta {

class AgentOptionPickers;
class DashboardModel;
class ObservableDefaults;
class SettingsLabel;

// The settings that belong to no narrower page: what new sessions start with, commit signing, and
// which application opens a Ctrl-clicked web link. Every control writes its key at once.
class GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* agentKindKey = "agentKind";
    static constexpr const char* agentModelKey = "agentModel";
    static constexpr const char* agentEffortKey = "agentEffort";
    static constexpr const char* newSessionsCaption =
        "What the new session form starts on; each form remembers later changes.";
    static constexpr const char* signingCaption =
        "Off, nothing signs or checks signatures: rebases stop passing "
        "--gpg-sign and pushes skip the tip check.";
    static constexpr const char* linksCaption =
        "Where a Ctrl-clicked web link goes; a plain click stays in the embedded browser.";
    static constexpr const char* defaultBrowserTitle = "Default browser";

    using BrowserSource = std::function<const std::vector<DesktopBrowser>&()>;

    // `browsers` is asked the first time the page is shown.
    GeneralSettingsPane(DashboardModel& dashboard, ObservableDefaults& defaults,
                        BrowserSource browsers = &GeneralSettingsPane::browsers, QWidget* parent = nullptr);

    // The desktop's browsers, found once per run on first use.
    static const std::vector<DesktopBrowser>& browsers();

    AgentOptionPickers* optionPickers() const { return pickers_; }
    QCheckBox* signingSwitch() const { return signing_; }
    QComboBox* browserPicker() const { return browser_; }

    // Re-reads every value.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillBrowsers();
    void showBrowser();

    ObservableDefaults& defaults_;
    BrowserSource browserSource_;
    AgentOptionPickers* pickers_;
    QCheckBox* signing_;
    QComboBox* browser_;
    bool browsersFilled_ = false;
};

} // namespace corvanta
