#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaData/Automation/PullRequestAutomation.h"
#include "CorvantaDomain/Kit/UserDefaults.h"
#endif

#include <QLocale>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace corvanta {

class DisclosureButton;
class LineLimitedLabel;

// What the feedback loop of one pull request or worktree has been doing: a folding "Activity" section
// with the current status beside its heading, holding what moves the loop on next and the activity log
// newest first; below it the last result. Read-only: it shows the copy of the record it was made with,
// and starts folded.
class FeedbackActivityView : public QWidget {
    Q_OBJECT
public:
    FeedbackActivityView(PullRequestAutomation state, const UserDefaults& defaults,
                         QWidget* parent = nullptr);

    // The time of day of a moment in the local time zone, in the locale's form with seconds and without
    // a date or a zone ("9:05:07 PM" in US English, "21:05:07" in German).
    static QString timeOfDay(Date date, const QLocale& locale);
    // The locale's long time format without its zone.
    static QString timeFormat(const QLocale& locale);

    const PullRequestAutomation& state() const { return state_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

    // The pieces as shown, for those who place or read them.
    DisclosureButton* disclosure() const { return disclosure_; }
    LineLimitedLabel* statusLabel() const { return status_; }
    QWidget* content() const { return content_; }
    QLabel* nextTriggerLabel() const { return nextTrigger_; }
    // One per log row, newest first, each the row's time and message; empty when the log is.
    const std::vector<std::pair<QLabel*, QLabel*>>& rows() const { return rows_; }
    QLabel* emptyLogLabel() const { return emptyLog_; }
    // None when there is no last result.
    LineLimitedLabel* lastResultLabel() const { return lastResult_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    PullRequestAutomation state_;
    const UserDefaults& defaults_;
    DisclosureButton* disclosure_ = nullptr;
    LineLimitedLabel* status_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* nextTrigger_ = nullptr;
    QLabel* emptyLog_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> rows_;
    LineLimitedLabel* lastResult_ = nullptr;
};

} // namespace corvanta
