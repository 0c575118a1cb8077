#pragma once

#include <QScrollArea>
#include <QWidget>

class QScreen;

namespace corvanta {

// The body of a popover: a fixed width and the content's height, up to the height of the screen the
// popover is on; taller content scrolls instead of running off the screen.
class PopoverContent : public QWidget {
    Q_OBJECT
public:
    // Takes over `content`. Shown with `popUp`, it is a popup window that closes when the user clicks
    // elsewhere; it may also be placed inside another window.
    PopoverContent(int width, QWidget* content, QWidget* parent = nullptr);

    // The usable height of a screen: its available height less 48; 752 without a screen.
    static int screenLimit(const QScreen* screen);

    // Opens as a popup window at a global position.
    void popUp(const QPoint& globalPosition);

    int measuredHeight() const { return height_; }
    int screenHeight() const { return screenHeight_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Measures the content again and sets the popover's height.
    void remeasure();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int width_;
    int height_ = 1; // before the first measurement
    int screenHeight_;
    QWidget* content_;
    QScrollArea* scroll_;
};

} // namespace corvanta
