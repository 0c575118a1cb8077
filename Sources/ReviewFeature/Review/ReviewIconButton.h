#pragma once

#include <QToolButton>
#include <functional>
#include <string>

namespace corvanta {

// The one look of the review toolbar's icon buttons: the symbol in the accent colour on a faint accent
// rounded rectangle while on, in the secondary colour on nothing while off, drawn at 0.4 opacity while
// disabled. The help text is also the hover help and the accessible name; "on" is the checked state,
// which assistive technologies read as selected. A press runs the action and leaves the on state to
// the owner, which sets it from what it shows.
class ReviewIconButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int padding = 4;
    static constexpr int iconSide = 14;
    static constexpr double cornerRadius = 5;
    static constexpr double disabledOpacity = 0.4;

    ReviewIconButton(std::string symbol, const QString& help, std::function<void()> action,
                     QWidget* parent = nullptr);

    void setSymbol(const std::string& symbol);
    const std::string& symbol() const { return symbol_; }
    void setHelp(const QString& help);
    QString help() const { return help_; }
    void setOn(bool isOn);
    bool isOn() const { return isChecked(); }
    // The opacity it is drawn with now.
    double drawnOpacity() const { return isEnabled() ? 1.0 : disabledOpacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    std::string symbol_;
    QString help_;
};

} // namespace corvanta
