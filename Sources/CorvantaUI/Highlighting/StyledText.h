#pragma once

// Text made of runs that each carry their own character format (colour, weight …), the Qt counterpart of
// a concatenation of styled texts. It sets no font unless a run does: the place that shows it decides.

#include <QList>
#include <QString>
#include <QTextCharFormat>

class QTextCursor;

namespace corvanta {

struct StyledText {
    struct Run {
        QString text;
        QTextCharFormat format;

        bool operator==(const Run&) const = default;
    };

    QList<Run> runs;

    void append(QString text, QTextCharFormat format = {});
    QString plainText() const;
    // Inserts the runs at the cursor, each run's format merged over the cursor's current one, so that a
    // font set on the cursor stays.
    void insert(QTextCursor& cursor) const;

    bool operator==(const StyledText&) const = default;
};

} // namespace corvanta
