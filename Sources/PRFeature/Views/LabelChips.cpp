#include "PRFeature/Views/LabelChips.h"

#include "CorvantaUI/Controls/FlowLayout.h"
#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QLabel>
#include <QPainter>

namespace corvanta {

namespace {

// One label name on a faint capsule; the name is outside text, shown plain.
class Chip : public QLabel {
public:
    Chip(const std::string& name, const UserDefaults& defaults, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(QString::fromStdString(name));
        setFont(InterfaceStyle(defaults).font(TextStyle::caption));
        setContentsMargins(6, 3, 6, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The quaternary level of the foreground: the text colour at a fifth of its strength.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF area = rect();
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

LabelChips::LabelChips(std::vector<std::string> picked, const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), picked_(std::move(picked)) {
    auto* flow = new FlowLayout(spacing, this);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& name : picked_)
        flow->addWidget(new Chip(name, defaults, this));
    setVisible(!picked_.empty());
}

} // namespace corvanta
