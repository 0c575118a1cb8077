#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QMargins>
#include <QString>
#include <optional>
#include <string>
#include <utility>

namespace corvanta {

// A borderless button of the utility pane's strips: a title or a symbol, padded, and optionally a red
// count badge after the title. Its whole padded rectangle takes clicks; it draws no background of its
// own (the tab around it does). The title is drawn as plain text.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    // A symbol of the icon table in place of a title, drawn at the font's height in the text colour.
    void setSymbol(const std::string& name);
    void setLabelFont(const QFont& font);
    void setPadding(QMargins padding);
    QMargins padding() const { return padding_; }
    // The badge after the title; an empty text shows none.
    void setBadge(const QString& count, const QFont& font);
    QString badge() const { return badge_; }
    // The label's text left-aligned over the whole width instead of at its ideal size.
    void setFillsWidth(bool fills);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The badge's rectangle in the button's coordinates; empty when there is no badge.
    QRect badgeRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize labelSize() const;
    QSize badgeSize() const;

    std::string symbol_;
    QFont font_;
    QMargins padding_{8, 3, 8, 3};
    QString badge_;
    QFont badgeFont_;
    bool fillsWidth_ = false;
    // Layouts ask for the size hint many times; shaping the title each time is the dear part.
    mutable std::optional<std::pair<QString, QSize>> measuredLabel_;
};

} // namespace corvanta
