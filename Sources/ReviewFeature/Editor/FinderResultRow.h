#pragma once

#include "CorvantaDomain/Kit/UserDefaults.h"
#include "ReviewFeature/Editor/FinderResult.h"

#include <QWidget>

class QLabel;

namespace corvanta {

// One finder result: a symbol (a file, or a line found in one), the path with ":line" for a content
// hit, and the matching line's text, all in the code font; outside text shown as plain text.
class FinderResultRow : public QWidget {
    Q_OBJECT
public:
    FinderResultRow(const FinderResult& result, const UserDefaults& defaults, QWidget* parent = nullptr);

    QString location() const;
    QString preview() const;
    // "doc.text" for a file, "text.magnifyingglass" for a line.
    const char* symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The symbol and the preview in the secondary colour of the palette shown now.
    void applyColours();

    const char* symbol_;
    QLabel* icon_;
    QLabel* location_;
    QLabel* preview_ = nullptr;
};

} // namespace corvanta
