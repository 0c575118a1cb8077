#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#endif

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace corvanta {

// The feedback loop's stages as a row of breadcrumbs: existing work, the local rounds and, for a pull
// request, the push and the GitHub rounds; the current stage stands out. Read-only: it shows the copy of
// the record it was made with.
class FeedbackProgressView : public QWidget {
    Q_OBJECT
public:
    struct Stage {
        QString title;
        bool active = false;  // the stage the loop is at now
        bool enabled = false; // the user selected the stage
        // "Current stage", else empty when selected and "Not selected" when not.
        QString accessibilityValue() const;
        bool operator==(const Stage&) const = default;
    };

    FeedbackProgressView(PullRequestAutomation state, bool localOnly, const UserDefaults& defaults,
                         QWidget* parent = nullptr);

    // The stages shown for the record, in order.
    static std::vector<Stage> stages(const PullRequestAutomation& state, bool localOnly);
    static QString help(bool localOnly);

    const PullRequestAutomation& state() const { return state_; }
    bool localOnly() const { return localOnly_; }
    // The stage labels, in order.
    const std::vector<QLabel*>& stageLabels() const { return stageLabels_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    PullRequestAutomation state_;
    bool localOnly_;
    const UserDefaults& defaults_;
    std::vector<Stage> stages_;
    std::vector<QLabel*> stageLabels_;
    std::vector<QLabel*> chevrons_;
};

} // namespace corvanta
