#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "CorvantaUI/Status/LaunchProgress.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvanta {

class Spinner;

// Shows a launch as it is narrated: a spinner, the title and the time elapsed, then one line per
// step, the step under way with dots that cycle each second. Also a single "Waiting on" step, or
// only a spinner and a title.
class LaunchProgressView : public QWidget {
    Q_OBJECT
public:
    static LaunchProgressView* narration(const QString& title, std::shared_ptr<LaunchProgress> progress,
                                         QWidget* parent = nullptr);
    static LaunchProgressView* waiting(const QString& title, const QString& waitingOn,
                                       QWidget* parent = nullptr);
    static LaunchProgressView* spinner(const QString& title, QWidget* parent = nullptr);

    // The steps shown: the narration's, or the one waiting step, or none.
    std::vector<LaunchProgress::Step> shownSteps() const;
    // Whole seconds since the first shown step of the narration (or since the view appeared) and "s".
    QString elapsed(Date at) const;
    // One to three full stops on the last shown step, cycling each second; nothing on the others.
    QString waitingDots(const LaunchProgress::Step& step, Date at) const;
    Date appearedAt() const { return appearedAt_; }
    // Draws the steps in the interface font the settings choose (the desktop's callout size without).
    void setFontSettings(const UserDefaults* defaults);

    // Redraws the elapsed time and the steps as of `at`; a timer calls it every second with now.
    void refresh(Date at);

    // The labels of the steps as drawn, for tests and accessibility.
    QStringList stepTexts() const;
    QString elapsedText() const;

protected:
    void changeEvent(QEvent* event) override;
    // A hidden view has nothing to count: the clock stops until it shows again.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LaunchProgressView(const QString& title, std::shared_ptr<LaunchProgress> progress,
                       std::optional<QString> waitingOn, bool isSpinner, QWidget* parent);
    void buildSpinner(const QString& title);
    void buildTimeline(const QString& title);
    void progressChanged();
    void applySecondaryColour();

    const UserDefaults* defaults_ = nullptr;
    std::shared_ptr<LaunchProgress> progress_;
    std::optional<QString> waitingOn_;
    bool isSpinner_ = false;
    Date appearedAt_;
    int generation_ = 0;
    QTimer ticks_{this}; // a child, so that it goes before the view it refreshes
    QLabel* elapsedLabel_ = nullptr;
    QLabel* secondaryLabel_ = nullptr; // the spinner form's title
    QWidget* stepsBox_ = nullptr;
    QVBoxLayout* stepsLayout_ = nullptr;
    std::vector<QLabel*> stepLabels_;
};

} // namespace corvanta
