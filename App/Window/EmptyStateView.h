#pragma once

#include <QWidget>
#include <string>

namespace corvanta {

// The centred notice of an area with nothing to show: a symbol, a title and a description line.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const std::string& symbol, const QString& title, const QString& description,
                   QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString description() const { return description_; }

private:
    QString title_;
    QString description_;
};

} // namespace corvanta
