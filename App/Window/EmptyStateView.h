#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace corvanta {

// The centred notice of an area with nothing to show: a symbol, a title and a description line. The
// symbol and the description take the secondary text colour of the palette in force, and follow it.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const std::string& symbol, const QString& title, const QString& description,
                   QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString description() const { return description_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    std::string symbol_;
    QString title_;
    QString description_;
    QLabel* icon_ = nullptr;
    QLabel* body_ = nullptr;
};

} // namespace corvanta
