#pragma once

#include <QClipboard>
#include <QColor>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <array>

namespace corvanta {

// A read-only text, plain or Qt rich text, drawn from one text document that is laid out once per width.
// Qt's label sets its document up in steps that each lay the whole text out again, and measures it at
// several widths of its own choosing; for long prose that is most of the time a view takes to open.
// Here the font, options and margins are set before the text, and nothing is laid out until a width is
// asked for. Text can be selected and copied with the mouse, and links are reported, never opened. Links
// are drawn in the link colour of the widget's palette in force when drawn.
class ProseText : public QWidget {
    Q_OBJECT

public:
    explicit ProseText(const QString& text, Qt::TextFormat format = Qt::PlainText, QWidget* parent = nullptr);

    QString text() const { return text_; }
    Qt::TextFormat textFormat() const { return format_; }

    // Off: one line, cut at the right edge.
    void setWordWrap(bool on);
    bool wordWrap() const { return wrap_; }

    // Mouse selection and link clicks; keyboard flags are taken as their mouse counterparts.
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);
    Qt::TextInteractionFlags textInteractionFlags() const { return flags_; }

    QString selectedText() const;
    void selectAll();
    // The link under a point of the widget, or an empty text.
    QString linkAt(const QPoint& point) const;

    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkActivated(const QString& link);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };

    // Lays the document out for a text width (the widget's width less its margins), unless it already is.
    void layOut(int textWidth) const;
    int textWidthFor(int width) const;
    // Where the document's origin lies in the widget: vertically centred, as a label draws.
    QPointF origin() const;
    int positionAt(const QPoint& point) const;
    void forgetMeasures();
    void copy(QClipboard::Mode mode) const;
    bool selectable() const;
    bool linksActive() const;

    QString text_;
    Qt::TextFormat format_;
    bool wrap_ = true;
    Qt::TextInteractionFlags flags_ = Qt::NoTextInteraction;
    mutable QTextDocument document_;
    mutable bool laidOut_ = false;
    mutable qreal laidOutWidth_ = -2;
    mutable std::array<Measured, 4> heights_{};
    mutable std::size_t next_ = 0;
    QTextCursor selection_;
    QString pressedLink_;
    bool selecting_ = false;
    QColor linkColour_; // the colour the document's links were last given
};

} // namespace corvanta
