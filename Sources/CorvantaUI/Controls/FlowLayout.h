#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>
#include <vector>

namespace corvanta {

// Lays its items out left to right, starting a new row when the next item would pass the width;
// items in a row are top-aligned, `spacing` apart, as are the rows. The first item of a row stays in
// it even when it is wider than the width (it is offered the width).
class FlowLayout : public QLayout {
public:
    struct Arrangement {
        std::vector<QRect> frames;
        QSize size;
    };

    // The arrangement of items whose sizes come from `sizeFor(index, proposedWidth)` in `width`.
    template <class SizeFor> static Arrangement arrange(int count, int width, int spacing, SizeFor sizeFor);

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    Arrangement arrangement(int width) const;

private:
    int spacing_;
    std::vector<QLayoutItem*> items_;
};

template <class SizeFor>
FlowLayout::Arrangement FlowLayout::arrange(int count, int width, int spacing, SizeFor sizeFor) {
    Arrangement result;
    int x = 0, y = 0, rowHeight = 0, right = 0;
    for (int index = 0; index < count; ++index) {
        QSize size = sizeFor(index, width);
        if (x > 0 && x + size.width() > width) {
            y += spacing + rowHeight;
            rowHeight = 0;
            x = 0;
        }
        result.frames.emplace_back(x, y, size.width(), size.height());
        right = std::max(right, x + size.width());
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    result.size = QSize(right, y + rowHeight);
    return result;
}

} // namespace corvanta
