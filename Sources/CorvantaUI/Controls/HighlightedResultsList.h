#pragma once

#include <QScrollArea>
#include <QString>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace corvanta {

// A list of results drawn by the caller's row views, one row highlighted; a click on a row picks it.
// The list keeps no state: the caller owns the highlighted index and hands it in again when it
// changes. With `scrolls` it scrolls itself, just far enough to show the highlighted row.
class HighlightedResultsList : public QWidget {
    Q_OBJECT
public:
    HighlightedResultsList(bool scrolls, const QString& help, std::function<void(int index)> onPick,
                           QWidget* parent = nullptr);

    // Shows the rows (taking them over), highlighting the row at `highlighted`; any other index
    // highlights nothing.
    void setRows(std::vector<QWidget*> rows, int highlighted);
    void setHighlighted(int highlighted);

    // Builds the rows from items through the caller's row builder; a pick hands over the item.
    template <class Item, class RowBuilder>
    void show(const std::vector<Item>& results, int highlighted, RowBuilder row,
              std::function<void(const Item&)> onPick) {
        std::vector<QWidget*> rows;
        for (const auto& item : results)
            rows.push_back(row(item));
        pickItem_ = [results, onPick](int index) {
            if (index >= 0 && index < static_cast<int>(results.size()))
                onPick(results[static_cast<std::size_t>(index)]);
        };
        setRows(std::move(rows), highlighted);
    }

    int highlighted() const { return highlighted_; }
    int rowCount() const { return static_cast<int>(frames_.size()); }
    QWidget* rowFrame(int index) const;
    bool isHighlighted(int index) const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pick(int index);
    void scrollToHighlighted();

    bool scrolls_;
    std::function<void(int)> onPick_;
    std::function<void(int)> pickItem_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> frames_;
    int highlighted_ = -1;
    bool scrollPending_ = false;
};

// Lets the Up and Down keys in a text field move a caller's highlighted index: one row per press,
// clamped to the rows (no wrapping), the press consumed also at an edge. With no rows the keys pass on.
class HighlightNavigation : public QObject {
    Q_OBJECT
public:
    HighlightNavigation(QWidget* field, std::function<int()> count, std::function<int()> index,
                        std::function<void(int)> setIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<int()> count_;
    std::function<int()> index_;
    std::function<void(int)> setIndex_;
};

} // namespace corvanta
