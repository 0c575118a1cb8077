#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvanta {

class UserDefaults;

// Brings the main window back where it was (frame, display and full screen) and records every later
// change of them; reports whether the window can be seen. The window stays unshown until its frame is
// restored: make the configurator before the window is first shown. Where the window manager ignores
// positions a client asks for (Wayland), only the size and full screen come back.
class WindowConfigurator : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "mainWindowFrame";
    static constexpr const char* displayKey = "mainWindowDisplay";
    static constexpr const char* fullScreenKey = "mainWindowFullScreen";

    struct Placement {
        std::uint32_t displayID = 0;
        bool isFullScreen = false;

        bool operator==(const Placement&) const = default;
    };

    // Restores the frame of `window` at once (it must not be shown yet) and watches it from then on.
    WindowConfigurator(QWidget* window, UserDefaults& store, std::function<void(bool)> onVisibilityChange,
                       std::function<void(Placement)> onPlacementChange);

    // True until the restored placement has been applied, after the window first showed.
    bool isPlacing() const { return isPlacing_; }
    std::optional<Placement> lastPlacement() const { return lastPlacement_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreFrame();
    // Sizes the inside so that the outside, with the window manager's frame, is `outside`.
    void fitOutside(const QRect& outside);
    // Waits (a few seconds at most) for the window to be on screen, then applies the placement.
    void place(int attempts);
    bool isOnScreen() const;
    void enterFullScreen(int attempts);
    void observeDisplays();
    void watchScreen(QScreen* screen);
    bool displayGone() const;
    void moved(bool displayGone);
    void fit(bool displayGone);
    void fitToScreen();
    void recordFrame();
    void rememberPlacement();
    void reportVisibility();
    bool isFullScreen() const;
    QScreen* screen() const;

    QPointer<QWidget> window_;
    UserDefaults& store_;
    std::function<void(bool)> onVisibilityChange_;
    std::function<void(Placement)> onPlacementChange_;
    bool isPlacing_ = true;
    bool observing_ = false;
    int recordGeneration_ = 0;
    std::optional<Placement> lastPlacement_;
    std::optional<bool> lastVisibility_;
    // The outside a first start asks for, until the window has been placed.
    std::optional<QRect> defaultOutside_;
};

} // namespace corvanta
