#pragma once

#include <QString>
#include <QToolButton>

namespace corvanta {

// The heading of a folding group: a chevron pointing right while folded and down while open, then the
// title. Checked means open; it starts folded. Disabled it is drawn dimmed and does not open.
class DisclosureButton : public QToolButton {
    Q_OBJECT
public:
    explicit DisclosureButton(const QString& title, QWidget* parent = nullptr);

    bool isExpanded() const { return isChecked(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStyle();
};

} // namespace corvanta
