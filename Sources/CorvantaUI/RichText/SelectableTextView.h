#pragma once

// A ready-made rich text in a read-only view that is selectable across its whole length and scrolls on
// its own. Links go to the link routing passed in; the view never opens them itself.

#include "CorvantaUI/Controls/TextFindable.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLineEdit;
class QTextBrowser;

namespace corvanta {

class FindBar;

class SelectableTextView : public QWidget, public TextFindable {
    Q_OBJECT

public:
    explicit SelectableTextView(std::function<void(const QUrl&)> openLink, QWidget* parent = nullptr);

    // Shows the rich text. The same text again changes nothing, so selection and scroll position stay;
    // a new text keeps the selection when it still fits.
    void setText(const QString& richText);
    QString text() const { return text_; }
    QTextBrowser* textView() const { return view_; }

    // The find bar (Ctrl+F): searches as the user types, Return finds the next match (wrapping around),
    // Escape closes it. Its query survives updates that change nothing.
    void showFindBar();
    QLineEdit* findField() const;
    FindBar* findBar() const { return findBar_; }
    // The Find menu commands: the find bar, the next and the previous match.
    bool performTextFinderAction(TextFinderAction action) override;

private:
    QTextBrowser* view_;
    FindBar* findBar_;
    QString text_;
    bool hasText_ = false;
};

} // namespace corvanta
