#pragma once

#include <QLabel>
#include <QString>

class QFont;

namespace corvanta {

// A label of outside text kept to at most a few lines: text that does not fit is cut with an ellipsis
// at the width it is given, and the whole text is the label's hover help. The text is shown as written
// and can be selected.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int maximumLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    int maximumLines() const { return maximumLines_; }

    // The lines of `text` wrapped at `width` in `font`, at most `maximumLines` of them, the last one cut
    // with an ellipsis when more would follow; joined by line feeds.
    static QString limited(const QString& text, const QFont& font, int width, int maximumLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maximumLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    int linesAt(int width) const;

    int maximumLines_;
    QString full_;
};

} // namespace corvanta
