#pragma once

#ifndef Q_MOC_RUN // moc cannot read the coroutine library's concepts
#include <QCoroTask>
#endif
#include <QPushButton>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace corvanta {

// An action that may take a while, run on the main thread; it handles its own failures.
using ButtonAction = std::function<QCoro::Task<>()>;

// A button for slow work: it runs its action, refuses further presses until the action has finished,
// and meanwhile shows a spinner and a busy title in place of its face, keeping its size. A disabled
// button fades its title as a disabled symbol fades, whatever disabled colours the palette has.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    struct Options {
        QString title = {};
        QString busyTitle = {};
        std::optional<std::string> systemImage = std::nullopt; // a symbol of the icon table, before the title
        std::optional<QString> assetImage = std::nullopt;      // an "octicon-" image, when there is no symbol
        std::optional<QString> accessibilityLabel = std::nullopt;
        // Styled text replacing the title on the normal face; outside text in it goes through
        // `OutsideText::escaped`.
        std::optional<QString> richTitle = std::nullopt;
        bool prominent = false;
        bool disabled = false;
        bool keepsTitle = false; // the busy face shows the title itself
    };

    BusyButton(Options options, ButtonAction action, QWidget* parent = nullptr);

    bool isBusy() const { return isBusy_; }
    // What assistive technologies read: the busy title while busy, else the title; when empty, the label.
    QString spokenTitle() const;
    // A press: ignored while busy; otherwise runs the action.
    void tap();
    // Whether presses are refused, for views whose inputs decide it after the button was made.
    void setActionDisabled(bool disabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The faces' opacities as drawn now; a change of state fades them over the quick animation.
    double normalFaceOpacity() const;
    double busyFaceOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* stateLabel(const QString& text, bool spinning, const std::optional<QString>& rich);
    void applyIdle();
    void setBusy(bool busy);
    void applyState();
    void applyProminence();
    void applyFaceColours();

    Options options_;
    ButtonAction action_;
    bool isBusy_ = false;
    QWidget* face_ = nullptr;
    QWidget* normal_ = nullptr;
    QWidget* busy_ = nullptr;
    QGraphicsOpacityEffect* normalOpacity_ = nullptr;
    QGraphicsOpacityEffect* busyOpacity_ = nullptr;
};

// The icon-only button that reloads a view's data; disabled while its action runs.
class RefreshButton : public QPushButton {
    Q_OBJECT
public:
    explicit RefreshButton(ButtonAction action, QWidget* parent = nullptr);
    bool isBusy() const { return isBusy_; }
    void tap();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIdle();

    ButtonAction action_;
    bool isBusy_ = false;
};

} // namespace corvanta
