#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the domain headers' concepts
#include "CorvantaDomain/Kit/Date.h"
#include "CorvantaDomain/Repositories/StackStanding.h"
#include "CorvantaDomain/Repositories/WorktreeItem.h"
#include "CorvantaDomain/Reviews/PullRequestSummary.h"
#include "CorvantaDomain/Terminal/PaneLoad.h"
#include "DashboardFeature/Launch/LaunchFailure.h"
#endif

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;

namespace corvanta {

class UserDefaults;

// What one sidebar row shows, as the list gathers it from the model.
struct WorktreeRowValues {
    WorktreeItem item;
    std::optional<PullRequestSummary> pullRequest;
    StackStanding standing;
    std::optional<PaneLoad> load;
    std::optional<std::string> feedbackStatus;
    std::optional<LaunchFailure> failure;
    // Corvanta fetches, pushes and asks GitHub nothing for the row until the user records it.
    bool isUnrecorded = false;

    bool operator==(const WorktreeRowValues&) const = default;
};

// One row of the sidebar: the leading mark, the title line and the detail line. A pure view of its
// values; selection, dimming and actions belong to the list.
class WorktreeRowView : public QWidget {
    Q_OBJECT
public:
    WorktreeRowView(WorktreeRowValues values, const UserDefaults& defaults, QString homeFolder,
                    std::function<Date()> now, QWidget* parent = nullptr);

    const WorktreeRowValues& values() const { return values_; }
    // Draws the row again when the values differ; answers whether they did.
    bool setValues(WorktreeRowValues values);
    // Opens the links of the row's pull-request badge; unset, its presses open nothing.
    void setLinkHandler(std::function<bool(const QUrl&)> handler);
    // Selected in an active window: text in the selection's text colour.
    void setEmphasized(bool value);
    bool isEmphasized() const { return isEmphasized_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* leadingIcon(const QColor& secondary);
    QWidget* titleLine();
    QWidget* detailLine(const QColor& secondary);

    WorktreeRowValues values_;
    const UserDefaults& defaults_;
    QString homeFolder_;
    std::function<Date()> now_;
    bool isEmphasized_ = false;
    std::function<bool(const QUrl&)> openLink_;
    QHBoxLayout* layout_;
};

} // namespace corvanta
