#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;

namespace corvanta {

// "+<additions>" in green and "−<deletions>" (a minus sign) in red, 4 points apart; both always shown.
class DiffStatText : public QWidget {
    Q_OBJECT
public:
    DiffStatText(std::int64_t additions, std::int64_t deletions, const QFont& font,
                 QWidget* parent = nullptr);

    void setCounts(std::int64_t additions, std::int64_t deletions);
    QString additionsText() const;
    QString deletionsText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLabel* additions_;
    QLabel* deletions_;
};

} // namespace corvanta
