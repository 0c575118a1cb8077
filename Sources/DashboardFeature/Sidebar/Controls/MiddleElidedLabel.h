#pragma once

#include <QLabel>
#include <QString>

namespace corvanta {

// One line of outside text (a branch name), shown as written; when the line is too narrow the middle
// gives way to an ellipsis, so both the start and the distinctive end of a long name stay readable.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The whole text, whatever is shown.
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
};

} // namespace corvanta
