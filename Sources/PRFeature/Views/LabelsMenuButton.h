#pragma once

#include <QToolButton>

namespace corvanta {

// The bordered button that opens the labels menu: a tag symbol in the button text colour of the palette
// in force, and no menu arrow on its face. The arrow is left out of the style option rather than hidden
// by a style sheet: a widget with a style sheet stops taking its parent's palette, and the button stayed
// light in a dark window.
class LabelsMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit LabelsMenuButton(QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;
    void changeEvent(QEvent* event) override;

private:
    void applyIcon();
};

} // namespace corvanta
