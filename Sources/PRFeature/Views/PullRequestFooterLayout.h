#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>
#include <vector>

namespace corvanta {

// The footer's row of control groups. Each group keeps its natural width; the last one, while shown,
// takes what is left of its row. When the width runs out, a group starts a new row instead of squeezing the
// buttons of the groups before it, so a narrow pane shows every control with its whole title, on two rows
// where one does not hold them. Groups in a row are centred on its height; hidden groups take no place.
class PullRequestFooterLayout : public QLayout {
public:
    struct Arrangement {
        std::vector<QRect> frames; // one per group, empty for a hidden one
        QSize size;
    };

    explicit PullRequestFooterLayout(int spacing, QWidget* parent = nullptr);
    ~PullRequestFooterLayout() override;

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

    // Where the groups go in `width`, margins left out.
    Arrangement arrangement(int width) const;

private:
    QMargins margins() const;

    int spacing_;
    std::vector<QLayoutItem*> items_;
};

} // namespace corvanta
