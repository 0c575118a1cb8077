#pragma once

#include <QFont>
#include <QWidget>

namespace corvanta {

// A one-point guide line at a text column, laid over the top-leading corner of a text view and as tall
// as it. Clicks pass through to the text below.
class ColumnRule : public QWidget {
    Q_OBJECT
public:
    // Over `host`: `inset` points and `column` widths of "M" in `font` from the host's leading edge.
    ColumnRule(int column, double inset, QWidget* host);

    void setFont(const QFont& font);
    // Where the line lies, from the host's leading edge.
    double offset() const;
    int column() const { return column_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    int column_;
    double inset_;
    QFont font_;
};

} // namespace corvanta
