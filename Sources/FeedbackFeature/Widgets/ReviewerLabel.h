#pragma once

#ifndef Q_MOC_RUN // moc cannot read the domain headers' concepts
#include "CorvantaDomain/Reviews/ReviewBot.h"
#include "CorvantaDomain/Sessions/AgentKind.h"
#endif

#include <QIcon>
#include <QString>
#include <QWidget>
#include <string>

class QLabel;

namespace corvanta {

// A reviewer's name with its mark: a local reviewer agent or a review bot on GitHub. The mark takes
// the colour of the text where the label stands; the font is the place's own.
class ReviewerLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 14;

    explicit ReviewerLabel(AgentKind agent, QWidget* parent = nullptr);
    explicit ReviewerLabel(ReviewBot bot, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // A name of the icon table.
    const std::string& image() const { return image_; }

    // The reviewer's mark for a menu item or a picker option, in the colour given.
    static QIcon icon(const std::string& image, const QColor& colour);

protected:
    void changeEvent(QEvent* event) override;

private:
    ReviewerLabel(QString title, std::string image, QWidget* parent);
    void applyStyle();

    QString title_;
    std::string image_;
    QLabel* mark_;
    QLabel* text_;
};

} // namespace corvanta
