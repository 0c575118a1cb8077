#pragma once

#include <QLayout>
#include <QRect>
#include <vector>

namespace corvanta {

// The first of two arrangements of the two source groups that fits the width: side by side, top-aligned,
// each at least `minimumWidth` wide and sharing the width evenly; else one above the other at the full
// width, without the minimum. The choice is made again at every width the layout is given.
class FeedbackSourceArrangement : public QLayout {
public:
    FeedbackSourceArrangement(int minimumWidth, int spacing, QWidget* parent = nullptr);
    ~FeedbackSourceArrangement() override;

    // Whether items of those minimum widths stand side by side in `width`.
    static bool fitsSideBySide(int width, int minimumWidth, int spacing, int firstMinimum, int secondMinimum);
    bool isSideBySide(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The frames of the items within a width, from the top-left corner.
    std::vector<QRect> frames(int width) const;
    int itemHeight(const QLayoutItem* item, int width) const;

    int minimumWidth_;
    int spacing_;
    std::vector<QLayoutItem*> items_;
};

} // namespace corvanta
