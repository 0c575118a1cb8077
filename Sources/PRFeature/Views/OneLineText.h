#pragma once

#include <QString>
#include <QWidget>

namespace corvanta {

// One line of outside text (a title, a branch, a login), drawn as written and never read as markup.
// When the line is too narrow the text gives way to an ellipsis at the end or in the middle. Cheaper
// than a label: a list page holds a few dozen of these.
class OneLineText : public QWidget {
    Q_OBJECT
public:
    OneLineText(QString text, Qt::TextElideMode elision, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The text as it fits the width it has now.
    QString shownText() const;
    // Drawn in the secondary text colour rather than the primary one.
    void setSecondary(bool secondary);
    bool isSecondary() const { return secondary_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    Qt::TextElideMode elision_;
    bool secondary_ = false;
};

} // namespace corvanta
