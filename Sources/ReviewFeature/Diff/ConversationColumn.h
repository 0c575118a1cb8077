#pragma once

// The review conversations shown at one place of a diff file (after a hunk, or at the file's end),
// one row each. Rows are kept by key across updates, so a row keeps its fold and busy state while the
// conversation stays at that place.

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QVBoxLayout;

namespace corvanta {

struct ConversationRowSpec {
    std::string key; // unique in one column
    std::function<QWidget*()> make;
    std::function<void(QWidget*)> update; // brings a kept row up to date
};

class ConversationColumn : public QWidget {
    Q_OBJECT
public:
    explicit ConversationColumn(QWidget* parent = nullptr);

    // Shows exactly these rows in this order; hidden when there are none.
    void show(const std::vector<ConversationRowSpec>& rows);
    std::vector<QWidget*> rows() const;
    bool isEmpty() const { return rows_.empty(); }

private:
    QVBoxLayout* layout_;
    std::map<std::string, QWidget*> rows_;
};

} // namespace corvanta
