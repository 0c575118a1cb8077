#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaDomain/Sessions/AgentKind.h"
#endif

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;

namespace corvanta {

class ObservableDefaults;
class SettingsPaneLink;

// Which model and effort the next local review by a reviewer agent uses, as the settings choose them,
// with a button to the settings' Review pane. It follows the two settings while it is shown.
class LocalReviewConfigurationView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* settingsPane = "review";

    // `openSettings` opens the settings window; the pane is stored first.
    LocalReviewConfigurationView(AgentKind reviewer, ObservableDefaults& defaults,
                                 std::function<void()> openSettings, QWidget* parent = nullptr);

    // "Model: <model> · Effort: <effort>", "CLI default" for an empty value.
    static QString summary(const std::string& model, const std::string& effort);

    AgentKind reviewer() const { return reviewer_; }
    QString text() const;
    SettingsPaneLink* changeButton() const { return change_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyStyle();

    AgentKind reviewer_;
    ObservableDefaults& defaults_;
    QLabel* summary_;
    SettingsPaneLink* change_;
};

} // namespace corvanta
