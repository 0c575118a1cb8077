#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"

#include <QString>
#include <QWidget>
#include <string>

class QLabel;

namespace corvanta {

// The notice a view shows when it has nothing to list: a large symbol above a title, both in the
// secondary colour, centred, and under them, when there is one, the reason there is nothing to list.
class EmptyContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolSide = 40;
    static constexpr int detailWidth = 380;

    // Fonts come from the interface settings in `defaults`.
    EmptyContentView(QString title, std::string symbol, const UserDefaults& defaults,
                     QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::string& symbol() const { return symbol_; }
    // The reason under the title, wrapped; empty: none shown.
    void setDetail(const QString& detail);
    QLabel* detailLabel() const { return detail_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QString title_;
    std::string symbol_;
    QLabel* image_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace corvanta
