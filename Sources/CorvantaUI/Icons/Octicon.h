#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <string>

namespace corvanta {

// A 12 by 12 icon of the icon table, in the given colour or the surrounding text colour. Decoration
// only: hidden from assistive technologies.
class Octicon : public QWidget {
    Q_OBJECT
public:
    Octicon(std::string name, std::optional<QColor> colour, QWidget* parent = nullptr);

    const std::string& name() const { return name_; }
    std::optional<QColor> colour() const { return colour_; }
    void set(std::string name, std::optional<QColor> colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    std::optional<QColor> colour_;
};

} // namespace corvanta
