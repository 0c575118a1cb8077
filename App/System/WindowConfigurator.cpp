#include "System/WindowConfigurator.h"

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "System/DisplayIdentity.h"
#include "System/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace corvanta {

namespace {

// The delayed steps: the first look after showing, the settling of a drag, and of a new arrangement.
constexpr int firstLookMs = 200;
constexpr int recordDelayMs = 250;
constexpr int settleMs = 600;
constexpr int fullScreenAttempts = 20;

} // namespace

WindowConfigurator::WindowConfigurator(QWidget* window, UserDefaults& store,
                                       std::function<void(bool)> onVisibilityChange,
                                       std::function<void(Placement)> onPlacementChange)
    : QObject(window), window_(window), store_(store), onVisibilityChange_(std::move(onVisibilityChange)),
      onPlacementChange_(std::move(onPlacementChange)) {
    window->installEventFilter(this);
    restoreFrame();
}

QScreen* WindowConfigurator::screen() const {
    if (!window_)
        return nullptr;
    if (auto* handle = window_->windowHandle())
        return handle->screen();
    return window_->screen();
}

bool WindowConfigurator::isFullScreen() const {
    return window_ && window_->isFullScreen();
}

void WindowConfigurator::restoreFrame() {
    auto screens = DisplayIdentity::screens();
    if (screens.empty())
        return; // no display at all: the frame is left alone
    std::optional<QRect> saved;
    if (auto text = store_.string(frameKey))
        saved = WindowPlacement::savedFrame(*text);
    auto display = store_.string(displayKey);
    auto frame = WindowPlacement::restoredFrame(saved, display, screens, 0);
    if (saved) {
        // A saved frame is the inside of the window, as it was recorded.
        window_->setGeometry(frame);
        return;
    }
    // The default frame is the outside, title bar and all: setGeometry would place the inside there
    // and push the title bar above the screen. The outside is placed by its corner now; the inside
    // gives up the frame's margins once the window manager has drawn them (place).
    defaultOutside_ = frame;
    window_->resize(frame.size());
    window_->move(frame.topLeft());
}

void WindowConfigurator::fitOutside(const QRect& outside) {
    QRect inside = window_->geometry();
    QRect framed = window_->frameGeometry();
    if (framed == inside)
        return; // no frame, or not known yet
    QMargins margins(inside.left() - framed.left(), inside.top() - framed.top(),
                     framed.right() - inside.right(), framed.bottom() - inside.bottom());
    QRect wanted = outside.marginsRemoved(margins);
    if (wanted.isValid() && wanted != inside)
        window_->setGeometry(wanted);
}

bool WindowConfigurator::eventFilter(QObject* watched, QEvent* event) {
    // Exposure reaches the native window, not the widget.
    if (window_ && watched == window_->windowHandle()) {
        if (event->type() == QEvent::Expose)
            reportVisibility();
        return false;
    }
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (isPlacing_) {
            observeDisplays();
            // Once the window manager has mapped it, the placement is what it shows.
            QTimer::singleShot(firstLookMs, this, [this] { place(fullScreenAttempts); });
        }
        reportVisibility();
        break;
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::ActivationChange:
        reportVisibility();
        break;
    case QEvent::WindowStateChange:
        reportVisibility();
        moved(displayGone());
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (isFullScreen())
            moved(false);
        else
            recordFrame();
        break;
    default:
        break;
    }
    return false;
}

bool WindowConfigurator::isOnScreen() const {
    auto* handle = window_ ? window_->windowHandle() : nullptr;
    return window_ && window_->isVisible() && handle && handle->isExposed() && screen();
}

void WindowConfigurator::place(int attempts) {
    if (!window_ || !isPlacing_)
        return;
    if (!isOnScreen() && attempts > 0) {
        QTimer::singleShot(firstLookMs, this, [this, attempts] { place(attempts - 1); });
        return;
    }
    bool wantsFullScreen = store_.boolean(fullScreenKey);
    if (defaultOutside_)
        fitOutside(*std::exchange(defaultOutside_, std::nullopt));
    if (!screen() || !WindowPlacement::screenOf(window_->geometry(), DisplayIdentity::screens()))
        fitToScreen();
    isPlacing_ = false;
    // Not in full screen yet: recorded as windowed until the window has entered it.
    rememberPlacement();
    if (wantsFullScreen)
        enterFullScreen(fullScreenAttempts);
}

void WindowConfigurator::enterFullScreen(int attempts) {
    if (!window_ || isFullScreen())
        return;
    if (isOnScreen()) {
        window_->showFullScreen();
        return;
    }
    if (attempts > 0)
        QTimer::singleShot(firstLookMs, this, [this, attempts] { enterFullScreen(attempts - 1); });
}

void WindowConfigurator::observeDisplays() {
    if (observing_ || !window_)
        return;
    observing_ = true;
    auto* application = qGuiApp;
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* added) {
        watchScreen(added);
        moved(displayGone());
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this] {
        // The list still holds the leaving screen: look once it has gone.
        QTimer::singleShot(0, this, [this] { moved(displayGone()); });
    });
    for (auto* present : QGuiApplication::screens())
        watchScreen(present);
    window_->winId(); // makes the native window, whose screen changes are followed
    if (auto* handle = window_->windowHandle()) {
        handle->installEventFilter(this);
        connect(handle, &QWindow::screenChanged, this, [this] { moved(displayGone()); });
    }
}

void WindowConfigurator::watchScreen(QScreen* watched) {
    connect(watched, &QScreen::geometryChanged, this, [this] { moved(displayGone()); });
    connect(watched, &QScreen::availableGeometryChanged, this, [this] { moved(displayGone()); });
}

bool WindowConfigurator::displayGone() const {
    if (!lastPlacement_)
        return false;
    for (const auto& area : DisplayIdentity::screens())
        if (DisplayIdentity::number(area.identity) == lastPlacement_->displayID)
            return false;
    return true;
}

void WindowConfigurator::fit(bool hasLostDisplay) {
    if (!window_)
        return;
    if (isFullScreen()) {
        auto* current = screen();
        if (!current) {
            window_->showNormal();
            return;
        }
        if (hasLostDisplay && window_->geometry() != current->geometry())
            window_->setGeometry(current->geometry());
        return;
    }
    if (!isPlacing_)
        fitToScreen();
}

void WindowConfigurator::moved(bool hasLostDisplay) {
    fit(hasLostDisplay);
    rememberPlacement();
    QTimer::singleShot(settleMs, this, [this, hasLostDisplay] {
        fit(hasLostDisplay);
        rememberPlacement();
    });
}

void WindowConfigurator::fitToScreen() {
    if (!window_)
        return;
    auto screens = DisplayIdentity::screens();
    if (screens.empty())
        return;
    // The screen the window lies on, else the primary one.
    auto on = WindowPlacement::screenOf(window_->geometry(), screens).value_or(0);
    QRect fitted = WindowPlacement::fitToScreen(window_->geometry(), screens[on].visible);
    if (fitted != window_->geometry())
        window_->setGeometry(fitted);
}

void WindowConfigurator::recordFrame() {
    if (isPlacing_ || !window_ || isFullScreen())
        return;
    rememberPlacement();
    int generation = ++recordGeneration_;
    // Of a drag or a live resize only the final frame is written.
    QTimer::singleShot(recordDelayMs, this, [this, generation] {
        if (!window_ || generation != recordGeneration_ || isFullScreen() || window_->isMinimized())
            return;
        auto text = WindowPlacement::frameText(window_->geometry());
        if (store_.string(frameKey) != text)
            store_.set(frameKey, text);
    });
}

void WindowConfigurator::rememberPlacement() {
    if (isPlacing_ || !window_)
        return;
    auto* current = screen();
    if (!current)
        return;
    auto identity = DisplayIdentity::of(current);
    Placement placement{DisplayIdentity::number(identity), isFullScreen()};
    if (lastPlacement_ == placement)
        return;
    lastPlacement_ = placement;
    if (identity.empty())
        store_.remove(displayKey);
    else
        store_.set(displayKey, identity);
    store_.set(fullScreenKey, placement.isFullScreen);
    if (onPlacementChange_)
        onPlacementChange_(placement);
}

void WindowConfigurator::reportVisibility() {
    if (!window_)
        return;
    auto* handle = window_->windowHandle();
    bool visible = window_->isVisible() && !window_->isMinimized() && handle && handle->isExposed();
    if (lastVisibility_ == visible)
        return;
    lastVisibility_ = visible;
    if (onVisibilityChange_)
        onVisibilityChange_(visible);
}

} // namespace corvanta
