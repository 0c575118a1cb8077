#pragma once

#include "CorvantaUI/Controls/PopoverContent.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace corvanta {

class BusyButton;
class DisclosureButton;
class FeedbackControl;
class ObservableDefaults;

// The feedback control's popover: the title with the loop's status and a close button, the notice of
// a failed automatic push with its retry, the configuration, the action row (start or stop, review,
// copy), the stage progress and the activity. It keeps no state of its own: it draws the control's
// stored record whenever the control changes. Closing it, by its button, by Escape or by a click
// elsewhere, never stops running work.
class FeedbackPopover : public PopoverContent {
    Q_OBJECT
public:
    static constexpr int localOnlyWidth = 440;
    static constexpr int pullRequestWidth = 620;
    static constexpr const char* title = "Autofix feedback loop";

    // What other parts of the control place in the popover.
    struct Sections {
        // The control's configuration section (sources, push switch, findings); without one the
        // source controls alone.
        std::function<QWidget*(QWidget* parent)> configuration;
        // The findings, placed under the configuration when it does not hold them itself.
        std::function<QWidget*(QWidget* parent)> findings;
        // Opens the settings window, for the local reviewer's model and effort.
        std::function<void()> openSettings;
    };

    FeedbackPopover(FeedbackControl& control, ObservableDefaults& defaults, Sections sections,
                    std::function<void()> onClose, QWidget* parent = nullptr);

    // Lets the control open this popover under its button whenever it is presented, and close it when
    // it no longer is.
    static void attach(FeedbackControl& control, ObservableDefaults& defaults, Sections sections);
    // The sections a screen shows: the control's configuration over the source controls, with the
    // findings inside it.
    static Sections standardSections(FeedbackControl& control, ObservableDefaults& defaults,
                                     std::function<void()> openSettings);

    static int widthFor(bool localOnly) { return localOnly ? localOnlyWidth : pullRequestWidth; }

    QLabel* statusLabel() const { return status_; }
    QToolButton* closeButton() const { return close_; }
    // Shown only while the record holds a failed push.
    QWidget* pushFailure() const { return pushFailure_; }
    BusyButton* pushButton() const { return push_; }
    DisclosureButton* errorDetails() const { return details_; }
    // The review button: a plain button when the screen reviews itself, else a busy button.
    QWidget* reviewButton() const { return review_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader(QWidget* parent);
    QWidget* makePushFailure(QWidget* parent);
    QWidget* makeReviewAction(QWidget* parent);
    void redraw();
    void applyStyle();
    void finish();

    FeedbackControl& control_;
    ObservableDefaults& defaults_;
    std::function<void()> onClose_;
    bool closed_ = false;
    QWidget* content_;
    QLabel* heading_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* close_ = nullptr;
    QWidget* pushFailure_ = nullptr;
    QLabel* failureTitle_ = nullptr;
    QLabel* failureIcon_ = nullptr;
    DisclosureButton* details_ = nullptr;
    QLabel* detailsText_ = nullptr;
    BusyButton* push_ = nullptr;
    // The failed push whose retry this popover asked for: its button stays disabled.
    std::optional<std::string> retried_;
    QWidget* review_ = nullptr;
    QWidget* progressHost_ = nullptr;
};

} // namespace corvanta
