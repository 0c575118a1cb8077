#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <array>

class QTextDocument;

namespace corvanta {

// A word-wrapped label that remembers the heights it measured. Qt's label lays its whole text out again
// on every height query, and a layout pass asks the same few widths many times over; for long prose that
// repeated layout is what makes a view slow to open. Links in rich text take the link colour of the
// label's palette as it is when drawn.
class WrappedTextLabel : public QLabel {
public:
    explicit WrappedTextLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };

    // What a height depends on besides the width; a change of any of it forgets the heights.
    bool sameContent() const;
    // Recolours the links of the label's document, and again whenever the label reads its text into it.
    void followLinkColour() const;
    void tintLinks() const;

    mutable QString text_;
    mutable QFont font_;
    mutable QMargins margins_;
    mutable int indent_ = 0;
    mutable int margin_ = 0;
    mutable std::array<Measured, 4> heights_{};
    mutable std::size_t next_ = 0;
    mutable QPointer<QTextDocument> document_;
};

} // namespace corvanta
