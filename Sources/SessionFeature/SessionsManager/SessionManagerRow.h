#pragma once

#ifndef Q_MOC_RUN // moc cannot read <compare> nor the coroutine library's concepts
#include "CorvantaUI/Controls/BusyButton.h"
#include "SessionFeature/SessionsManager/SessionManagerView.h"
#endif
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace corvanta {

class ElidedLabel;

// One row of the sessions page: icon, title with its detail, location, usage and the row's action.
class SessionManagerRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { session, browser };

    // `action` kills the session (a session row) or closes the page (a browser row).
    SessionManagerRow(Kind kind, ButtonAction action, QWidget* parent = nullptr);

    void show(const SessionManagerView::Entry& entry, const QFont& titleFont, const QFont& captionFont);
    // A session row: the disabled "Killed" in place of "Kill".
    void setKilled(bool killed);

    Kind kind() const { return kind_; }
    const SessionManagerView::Entry& entry() const { return entry_; }
    bool isKilled() const { return killed_; }
    // The kill button of a session row; none on a browser row.
    BusyButton* killButton() const { return kill_; }
    QPushButton* killedButton() const { return killedButton_; }
    QPushButton* closeButton() const { return close_; }
    QString titleText() const;
    QString detailText() const;
    QString locationText() const;
    QString usageText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcon();

    Kind kind_;
    SessionManagerView::Entry entry_;
    bool killed_ = false;
    QLabel* icon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    ElidedLabel* location_ = nullptr;
    QLabel* usage_ = nullptr;
    BusyButton* kill_ = nullptr;
    QPushButton* killedButton_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace corvanta
