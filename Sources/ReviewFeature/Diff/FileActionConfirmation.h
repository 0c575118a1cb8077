#pragma once

// The question a destructive file action asks before it runs, and who asks it. The review screen asks
// with a window-modal message box; tests pass an asker that answers at once.

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace corvanta {

struct FileActionConfirmation {
    QString title;
    QString message;
    QString confirmTitle; // the destructive button; the other is "Cancel"

    static FileActionConfirmation reset(const std::string& path);
    static FileActionConfirmation deletion(const std::string& path);

    bool operator==(const FileActionConfirmation&) const = default;
};

// Asks the question over `parent` and calls `confirmed` only when the destructive button was chosen.
// It must not block: the answer may come later from the event loop.
using ConfirmationAsker = std::function<void(QWidget* parent, const FileActionConfirmation& question,
                                             std::function<void()> confirmed)>;

// A window-modal warning box with the destructive button and "Cancel" (the default and Escape button);
// the title and message are shown as plain text.
ConfirmationAsker messageBoxAsker();

} // namespace corvanta
