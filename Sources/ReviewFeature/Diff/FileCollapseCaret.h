#pragma once

#include <QToolButton>
#include <functional>

namespace corvanta {

// A chevron pointing right while the file is collapsed and down while it is shown; a press calls the
// toggle.
class FileCollapseCaret : public QToolButton {
    Q_OBJECT
public:
    FileCollapseCaret(bool isCollapsed, std::function<void()> onToggle, const QFont& font,
                      QWidget* parent = nullptr);

    bool isCollapsed() const { return isCollapsed_; }
    void setCollapsed(bool isCollapsed);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    bool isCollapsed_;
    std::function<void()> onToggle_;
    int side_;
};

} // namespace corvanta
