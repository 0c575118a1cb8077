#pragma once

#include <QAbstractButton>

class QHBoxLayout;

namespace corvanta {

// A button drawn without chrome: its content is whatever widgets its layout holds, and its whole
// rectangle takes clicks.
class ChromelessButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChromelessButton(QWidget* parent = nullptr);
    QHBoxLayout* contentLayout() const { return layout_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_;
};

} // namespace corvanta
